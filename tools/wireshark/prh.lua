-- Wireshark dissector for the telegrams of the prh device bus.
--
-- Registered on the user link types that `prh pcap` (DLT_USER0, 147) and
-- `prh node --pcap` (DLT_USER1, 148, with a direction byte ahead of each
-- telegram) write. Field names are those of `prh decode --json`, under
-- "prh.": a filter such as `prh.prm == 10` reads like the tool's output.
--
--   wireshark -X lua_script:tools/wireshark/prh.lua capture.pcap
--   tshark -X lua_script:tools/wireshark/prh.lua -r capture.pcap -V

local prh = Proto("prh", "prh device bus")
local prh_dir = Proto("prh_dir", "prh node capture")

local COMMANDS = {
  [0x00] = {"BroadcastVal", 4}, [0x08] = {"ValPflRpl", 18}, [0x10] = {"PrmRpl", 7},
  [0x18] = {"PrmPflRpl", 21}, [0x28] = {"TxDatSet", 9}, [0x48] = {"SetValPfl", 12},
  [0x50] = {"SetPrm", 3}, [0x78] = {"SetDflt", 1}, [0x80] = {"ReqVal", 1},
  [0x88] = {"ReqValPfl", 2}, [0x90] = {"ReqPrm", 2}, [0x98] = {"ReqPrmPfl", 2},
  [0xA8] = {"DatSetReq", 3}, [0xB8] = {"ReqRstDflt", 1}, [0xD0] = {"EdtPrm", 3},
  [0xF8] = {"EdtDflt", 1},
}

local f = {}
local function u8(name, desc, base_) f[name] = ProtoField.uint8("prh." .. name, desc, base_ or base.DEC) end
local function u16(name, desc) f[name] = ProtoField.uint16("prh." .. name, desc, base.DEC) end
local function i16(name, desc) f[name] = ProtoField.int16("prh." .. name, desc, base.DEC) end
local function str(name, desc) f[name] = ProtoField.string("prh." .. name, desc) end
local function flag(name, desc) f[name] = ProtoField.bool("prh." .. name, desc) end
local function raw(name, desc) f[name] = ProtoField.bytes("prh." .. name, desc) end

str("command", "Command"); u8("code", "Command code", base.HEX); u8("from", "Sender node")
u8("to", "Destination node"); u8("payloadLen", "PayloadLen"); u8("byte0", "Byte 0", base.HEX)
u8("val", "Value number"); u16("value", "Value"); u8("status", "Status", base.HEX)
u8("attrA", "Attribute A", base.HEX); u8("attrB", "Attribute B", base.HEX)
u8("srcNode", "Source node"); u8("srcVal", "Source value"); u8("unitFmt", "Unit format", base.HEX)
i16("unitMin", "Unit minimum"); i16("unitMax", "Unit maximum"); str("unit", "Unit text")
i16("unitMinLowFirst", "Unit minimum, low byte first"); i16("unitMaxLowFirst", "Unit maximum, low byte first")
u16("ident", "Identification number"); u8("size", "Text size byte", base.HEX); str("name", "Name")
u8("prm", "Parameter number"); u16("number", "Numeric meaning or pending value")
flag("edit", "Under edit"); str("text", "Option text"); u8("flags", "Flags", base.HEX)
u16("min", "Minimum"); u16("max", "Maximum"); u8("dataSet", "Data set"); u16("reserved", "Reserved")
u16("length", "Data length"); raw("hdr", "Header"); raw("data", "Data")
u8("sel", "Text selector", base.HEX); flag("sel.long", "Long text"); u8("sel.lang", "Language code")
str("sel.language", "Language"); u8("groupByte", "Group byte", base.HEX)
u8("group", "Group", base.DEC); flag("andBelow", "And every lower group"); u16("word", "Word")

local list = {}
for _, v in pairs(f) do list[#list + 1] = v end
prh.fields = list

local e_short = ProtoExpert.new("prh.short", "Telegram shorter than its PayloadLen",
                                expert.group.MALFORMED, expert.severity.WARN)
local e_unassigned = ProtoExpert.new("prh.unassigned", "No command has this code",
                                     expert.group.PROTOCOL, expert.severity.NOTE)
prh.experts = {e_short, e_unassigned}

local dir_field = ProtoField.uint8("prh_dir.direction", "Direction", base.DEC,
                                   {[0] = "to the node", [1] = "from the node"})
prh_dir.fields = {dir_field}

-- Languages a selector reads: code 1 is German, every other English.
local function language(sel) return (sel % 128) == 1 and "German" or "English" end

-- Strings a packet would otherwise build, made once: the tree's label and
-- the info column by code and sender, and the destination nodes by mask.
local LABEL, INFO, NODES = {}, {}, {}
for code = 0, 0xF8, 8 do
  local name = COMMANDS[code] and COMMANDS[code][1] or "unassigned"
  LABEL[code], INFO[code] = "prh " .. name, {}
  for from = 0, 7 do INFO[code][from] = name .. " from " .. from end
end
for mask = 0, 255 do
  local nodes = {}
  for node = 0, 7 do
    if bit.band(mask, bit.lshift(1, node)) ~= 0 then nodes[#nodes + 1] = node end
  end
  NODES[mask] = nodes
end

local function byte_at(bytes, n, p) return p < n and bytes:get_index(p) or 0 end

-- The field helpers take the packet's state as arguments, so that no
-- closure is made per packet.
local function add(tree, buf, field, p, l) return tree:add(field, buf(p, l)) end

local function text(tree, buf, field, p, l)
  if l > 0 then
    local r = buf(p, l)
    tree:add(field, r, r:string(ENC_WINDOWS_1252))
  end
end

local function low_first(tree, buf, bytes, field, p)
  local v = bytes:get_index(p) + 256 * bytes:get_index(p + 1)
  if v >= 32768 then v = v - 65536 end
  tree:add(field, buf(p, 2), v)
end

local function sel(tree, buf, s, p)
  local r = buf(p, 1)
  local t = tree:add(f.sel, r)
  t:add(f["sel.long"], r, s >= 128)
  t:add(f["sel.lang"], r, s % 128)
  t:add(f["sel.language"], r, language(s))
end

local function unit(tree, buf, p)
  add(tree, buf, f.unitFmt, p, 1); add(tree, buf, f.unitMin, p + 1, 2)
  add(tree, buf, f.unitMax, p + 3, 2); text(tree, buf, f.unit, p + 5, 5)
end

-- The bytes of a text or data run behind `fixed` payload bytes, as many as
-- both PayloadLen and the captured bytes allow.
local function tail(len, n, fixed)
  local by_len = len > fixed and len - fixed or 0
  local by_line = n > 4 + fixed and n - (4 + fixed) or 0
  return math.min(by_len, by_line)
end

function prh.dissector(buf, pinfo, root)
  local n = buf:len()
  if n < 4 then return 0 end
  pinfo.cols.protocol = "prh"
  -- Every byte the fields need, read once; bytes beyond the capture read 0.
  local bytes = buf:bytes()
  local cmdNode = bytes:get_index(3)
  local code, from = bit.band(cmdNode, 0xF8), bit.band(cmdNode, 7)
  local cmd = COMMANDS[code]
  local tree = root:add(prh, buf(), LABEL[code])
  tree:add(f.byte0, buf(0, 1))
  local r3 = buf(3, 1)
  tree:add(f.command, r3, cmd and cmd[1] or "unassigned")
  tree:add(f.code, r3, code)
  tree:add(f.from, r3, from)
  local r1 = buf(1, 1)
  for _, node in ipairs(NODES[bytes:get_index(1)]) do tree:add(f.to, r1, node) end
  local len = bytes:get_index(2)
  tree:add(f.payloadLen, buf(2, 1))
  pinfo.cols.info = INFO[code][from]
  if not cmd then
    tree:add_proto_expert_info(e_unassigned)
    return n
  end
  local on_line = n - 4
  if len < cmd[2] or on_line < cmd[2] or on_line < len then tree:add_proto_expert_info(e_short) end
  if len < cmd[2] or on_line < cmd[2] then return n end
  if code == 0x00 then
    add(tree, buf, f.val, 4, 1); add(tree, buf, f.value, 5, 2); add(tree, buf, f.status, 7, 1)
  elseif code == 0x08 then
    add(tree, buf, f.val, 4, 1); add(tree, buf, f.attrA, 5, 1); add(tree, buf, f.attrB, 6, 1)
    add(tree, buf, f.srcNode, 7, 1); add(tree, buf, f.srcVal, 8, 1); unit(tree, buf, 9)
    add(tree, buf, f.ident, 19, 2); add(tree, buf, f.size, 21, 1)
    text(tree, buf, f.name, 22, tail(len, n, 18))
  elseif code == 0x10 then
    add(tree, buf, f.prm, 4, 1); add(tree, buf, f.value, 5, 2); add(tree, buf, f.number, 7, 2)
    tree:add(f.edit, buf(9, 1), byte_at(bytes, n, 9) >= 128); add(tree, buf, f.size, 10, 1)
    text(tree, buf, f.text, 11, tail(len, n, 7))
  elseif code == 0x18 then
    add(tree, buf, f.prm, 4, 1); add(tree, buf, f.attrA, 5, 1); add(tree, buf, f.attrB, 6, 1)
    add(tree, buf, f.flags, 7, 1); add(tree, buf, f.min, 8, 2); add(tree, buf, f.max, 10, 2)
    unit(tree, buf, 12); add(tree, buf, f.ident, 22, 2); add(tree, buf, f.size, 24, 1)
    text(tree, buf, f.name, 25, tail(len, n, 21))
  elseif code == 0x28 then
    add(tree, buf, f.dataSet, 4, 1); add(tree, buf, f.reserved, 5, 2)
    add(tree, buf, f.length, 7, 2); add(tree, buf, f.hdr, 9, 4)
    local l = math.min(byte_at(bytes, n, 7) * 256 + byte_at(bytes, n, 8), tail(len, n, 9))
    if l > 0 then add(tree, buf, f.data, 13, l) end
  elseif code == 0x48 then
    add(tree, buf, f.val, 4, 1); sel(tree, buf, byte_at(bytes, n, 5), 5)
    add(tree, buf, f.unitFmt, 6, 1)
    add(tree, buf, f.unitMin, 7, 2); low_first(tree, buf, bytes, f.unitMinLowFirst, 7)
    add(tree, buf, f.unitMax, 9, 2); low_first(tree, buf, bytes, f.unitMaxLowFirst, 9)
    text(tree, buf, f.unit, 11, 5); text(tree, buf, f.name, 16, tail(len, n, 12))
  elseif code == 0x50 or code == 0xD0 then
    add(tree, buf, f.prm, 4, 1); add(tree, buf, f.value, 5, 2)
  elseif code == 0x78 then
    local r = buf(4, 1)
    tree:add(f.groupByte, r); tree:add(f.group, r, bit.band(byte_at(bytes, n, 4), 0x0E))
    tree:add(f.andBelow, r, bit.band(byte_at(bytes, n, 4), 0x10) ~= 0)
  elseif code == 0x80 then
    add(tree, buf, f.val, 4, 1)
  elseif code == 0x88 then
    add(tree, buf, f.val, 4, 1); sel(tree, buf, byte_at(bytes, n, 5), 5)
  elseif code == 0x90 or code == 0x98 then
    add(tree, buf, f.prm, 4, 1); sel(tree, buf, byte_at(bytes, n, 5), 5)
  elseif code == 0xA8 then
    add(tree, buf, f.dataSet, 4, 1); add(tree, buf, f.word, 5, 2)
  elseif code == 0xB8 or code == 0xF8 then
    add(tree, buf, f.prm, 4, 1)
  end
  return n
end

function prh_dir.dissector(buf, pinfo, root)
  if buf:len() < 1 then return 0 end
  root:add(prh_dir, buf(0, 1)):add(dir_field, buf(0, 1))
  return 1 + prh.dissector(buf(1):tvb(), pinfo, root)
end

local encap = DissectorTable.get("wtap_encap")
encap:add(wtap.USER0, prh)
encap:add(wtap.USER1, prh_dir)
