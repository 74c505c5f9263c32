// Runs a fuzz target over files and folders of inputs, once each, for
// builds without libFuzzer: the committed corpus is replayed everywhere.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

int RunFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  unsigned count = 0;
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    struct stat st;
    if (stat(argv[i], &st) != 0) {
      std::fprintf(stderr, "no such input: %s\n", argv[i]);
      return 1;
    }
    if (!S_ISDIR(st.st_mode)) {
      failures += RunFile(argv[i]);
      ++count;
      continue;
    }
    DIR *dir = opendir(argv[i]);
    while (dirent *e = dir ? readdir(dir) : nullptr) {
      if (e->d_name[0] == '.') continue;
      failures += RunFile(std::string(argv[i]) + "/" + e->d_name);
      ++count;
    }
    if (dir) closedir(dir);
  }
  std::printf("replayed %u inputs\n", count);
  return failures == 0 && count > 0 ? 0 : 1;
}
