"""`python -m prh ARGS`: the bundled prh tool, as the `prh` command runs it."""
import sys

from prh._tool import main

sys.exit(main())
