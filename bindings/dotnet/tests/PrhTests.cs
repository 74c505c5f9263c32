// The C# binding against the library, the prh tool and the C compiler's
// layout of the headers. Compiled with mcs against Prh.dll, run with mono:
//
//   mono PrhTests.exe PRH_TOOL LAYOUT_PROGRAM SOURCE_DIR
//
// PRH_TOOL is the prh tool, LAYOUT_PROGRAM prints the C layout of the
// structs (tests/python_layout.c), SOURCE_DIR the project's root. Exit
// status 0 when every test passed.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using System.Text;
using Prh;

static class PrhTests
{
    static string tool, layout, root;

    static int Main(string[] args)
    {
        if (args.Length == 1 && args[0] == "--missing-library") return MissingLibrary();
        if (args.Length != 3)
        {
            Console.Error.WriteLine("usage: PrhTests.exe PRH_TOOL LAYOUT_PROGRAM SOURCE_DIR");
            return 2;
        }
        tool = args[0];
        layout = args[1];
        root = args[2];
        var tests = new List<KeyValuePair<string, Action>>
        {
            T("the typical exchange", TypicalExchange),
            T("two nodes with their own numbers and passwords", TwoNodes),
            T("reset callback answers and may read its node", CallbackAnswers),
            T("callback exception leaves the node as it was", CallbackException),
            T("callback survives garbage collection", CallbackSurvivesCollection),
            T("decode matches prh decode --json", DecodeMatchesTool),
            T("records match the C layout", RecordsMatchCLayout),
            T("builders match prh build", BuildersMatchTool),
            T("telegram lines", TelegramLines),
            T("the shared line cases as the tool reads them", SharedLineCases),
            T("line files read as Python's read_telegrams", ReadAllAsPython),
            T("a missing native library says where it was looked for", MissingLibraryMessage),
            T("a node on tables answers as prh node --tables", TablesAnswerAsTool),
            T("tables refused in the words of prh tables --check", TablesRefusedAsTool),
            T("Bus against prh bus --node 7: unix, tcp, token, hello, half-close", BusAgainstTool),
            T("bus addresses as the tool reads them", BusAddresses),
            T("VirtualBus delivers as prh bus: two nodes, two endpoints", VirtualBusTwoNodes),
            T("line files written and read back; errors name file and line", WriteAllReadBack),
            T("arguments are checked before the library", ArgumentChecks),
            T("edit, save, load and values", EditSaveLoadValues),
            T("error and command codes are the header's", CodesAreTheHeaders),
        };
        int failed = 0;
        foreach (var t in tests)
        {
            try
            {
                t.Value();
                Console.WriteLine("PASS " + t.Key);
            }
            catch (Exception e)
            {
                failed++;
                Console.WriteLine("FAIL " + t.Key + ": " + e);
            }
        }
        Console.WriteLine((tests.Count - failed) + " of " + tests.Count + " passed");
        return failed == 0 ? 0 : 1;
    }

    static KeyValuePair<string, Action> T(string name, Action a) { return new KeyValuePair<string, Action>(name, a); }

    // ---- checks ------------------------------------------------------------

    static void Eq<TV>(TV want, TV got, string what)
    {
        if (!EqualityComparer<TV>.Default.Equals(want, got))
            throw new Exception(what + ": want <" + want + ">, got <" + got + ">");
    }

    static void True(bool cond, string what)
    {
        if (!cond) throw new Exception(what);
    }

    static TE Throws<TE>(Action a, string what) where TE : Exception
    {
        try
        {
            a();
        }
        catch (TE e)
        {
            return e;
        }
        catch (Exception e)
        {
            throw new Exception(what + ": want " + typeof(TE).Name + ", got " + e.GetType().Name + ": " + e.Message);
        }
        throw new Exception(what + ": want " + typeof(TE).Name + ", nothing was thrown");
    }

    static Telegram P(string line) { return Telegram.Parse(line); }

    static string Run(string program, params string[] args)
    {
        var psi = new ProcessStartInfo(program, string.Join(" ", args.Select(Quote)))
        {
            UseShellExecute = false, RedirectStandardOutput = true, RedirectStandardError = true,
            StandardOutputEncoding = Encoding.UTF8,
        };
        using (var p = Process.Start(psi))
        {
            // Diagnostics (the tool's "directive skipped") are not part of the result.
            p.ErrorDataReceived += (s, e) => { };
            p.BeginErrorReadLine();
            string output = p.StandardOutput.ReadToEnd();
            p.WaitForExit();
            return output;
        }
    }

    // Double quotes: the argument splitting of both Mono and .NET reads them.
    static string Quote(string a) { return "\"" + a.Replace("\\", "\\\\").Replace("\"", "\\\"") + "\""; }

    // ---- the tests -----------------------------------------------------------

    // Node 3 asks node 7 for parameter 10, short English.
    static void TypicalExchange()
    {
        using (var node = new Node())
        {
            Telegram? reply = node.Receive(P("00 80 02 93 0A 00"));
            True(reply.HasValue, "node 7 answers");
            Eq("00 08 11 17 0A 00 00 00 00 00 0B 45 6E 67 6C 69 73 68 20 20 20", reply.Value.ToString(), "reply");
            Decoded d = reply.Value.Decode();
            Eq("PrmRpl", d.Command, "command");
            Eq(10, (int)d["prm"], "prm");
            Eq("English   ", (string)d["text"], "text");
            Eq("3", string.Join(",", d.To), "to");
            Eq(7, d.From, "from");
            True(reply.Value.Answers(P("00 80 02 93 0A 00")), "the reply answers the request");
        }
    }

    static void TwoNodes()
    {
        var ca = new NodeConfig { NodeNumber = 5, Passwords = new ushort[] { 1, 2, 3, 4 } };
        var cb = new NodeConfig { NodeNumber = 2, Passwords = new ushort[] { 9999, 0, 7301, 815 } };
        using (var a = new Node(ca))
        using (var b = new Node(cb))
        {
            Eq(5, a.NodeNumber, "a's number");
            Eq(2, b.NodeNumber, "b's number");
            Eq(5, a.Params[0].Default, "a: parameter 0's default");
            Eq(7301, b.Params[20].Default, "b: parameter 20's default");
            // Node 3 reads parameter 18 (the first password) of node 5 only:
            // node 2 does not hear it.
            Telegram toA = P("00 20 02 93 12 00");
            Eq(null, b.Receive(toA), "node 2 ignores a telegram to node 5");
            Decoded ra = a.Receive(toA).Value.Decode();
            Eq(5, ra.From, "sender of a's reply");
            Eq(1, (int)ra["value"], "a's password");
            // A telegram to both: each answers with its own number and password.
            Telegram toBoth = P("00 24 02 93 12 00");
            Decoded rb = b.Receive(toBoth).Value.Decode();
            Eq(2, rb.From, "sender of b's reply");
            Eq(9999, (int)rb["value"], "b's password");
            Eq(5, a.Receive(toBoth).Value.Decode().From, "a answers the telegram to both");
            // A node that hears everything answers what is for node 5 too.
            using (var all = new Node(new NodeConfig { NodeNumber = 2, AcceptAll = true }))
                Eq(2, all.Receive(toA).Value.Decode().From, "a node with AcceptAll answers as node 2");
            // An edit on one leaves the other alone.
            a.Receive(P("00 20 03 D3 0C 00 09"));
            Eq(9, a.Params[12].Effective, "a under edit");
            Eq(null, b.Edit, "b's edit record");
            Eq(5, b.Params[12].Effective, "b's parameter 12");
            Eq(5, a.ReqPrm(7, 10).Sender, "a's requests carry its number");
            // Node 5 stores a password beyond the configured ones: parameters
            // are not access control, and the default stays the configured one.
            a.Receive(P("00 20 03 53 12 00 2A"));
            Eq(42, a.Params[18].Value, "a stored a new parameter 18");
            Eq(1, a.Params[18].Default, "a's default of 18");
        }
    }

    static void CallbackAnswers()
    {
        var calls = new List<string>();
        Node node = null;
        var cfg = new NodeConfig
        {
            OnResetDefault = (sender, prm) =>
            {
                // The node as the request found it: readable from the callback.
                calls.Add(sender + "/" + prm + "/" + node.Params[prm].Effective + "/" + node.Params[0].Value);
                return 4242;
            },
        };
        using (node = new Node(cfg))
        {
            Decoded d = node.Receive(P("00 80 01 BD 0C")).Value.Decode();
            Eq("5/12/5/7", string.Join(";", calls), "callback's view");
            Eq(4242, (int)d["value"], "reply's value");
            True(node.Params[12].UnderEdit && node.Params[12].Effective == 4242, "edit started at 4242");
            Eq(25, (int)node.Receive(P("00 80 01 BD 19")).Value.Decode()["prm"], "null reply for parameter 25");
            Eq(1, calls.Count, "no call for a parameter the node lacks");
        }
        // Without a callback the default becomes pending.
        using (var plain = new Node())
            Eq(5, (int)plain.Receive(P("00 80 01 BD 0C")).Value.Decode()["value"], "default without a callback");
    }

    static void CallbackException()
    {
        var failure = new KeyNotFoundException("host failed");
        Node node = null;
        bool write = false;
        var cfg = new NodeConfig
        {
            OnResetDefault = (sender, prm) =>
            {
                if (write) node.Values[0].Write(77); // refused: the node is busy
                else throw failure;
                return 1;
            },
        };
        using (node = new Node(cfg))
        {
            // Node 2 has an edit of parameter 12 going, and a value is set.
            node.Receive(P("00 80 03 D2 0C 00 09"));
            node.Values[3].Write(291, 5);
            byte[] before = node.Snapshot();
            // Node 6 sends ReqRstDflt of parameter 11, latching node number
            // and selector on its way; the callback throws.
            var e = Throws<KeyNotFoundException>(() => node.Receive(P("00 80 01 BE 0B")), "callback exception");
            True(ReferenceEquals(failure, e), "the host's own exception reaches the caller");
            True(before.SequenceEqual(node.Snapshot()), "the node's storage is as it was");
            Eq(12, node.Edit.Value.Prm, "edit of parameter 12 goes on");
            Eq(9, node.Edit.Value.Pending, "pending value");
            // A mutating call from inside the callback is refused by the
            // library, and its error reaches the caller the same way.
            write = true;
            var busy = Throws<PrhException>(() => node.Receive(P("00 80 01 BE 0B")), "write from the callback");
            Eq(PrhException.EBUSY, busy.Code, "code");
            Eq(Library.StrError(PrhException.EBUSY), busy.Message, "message");
            Eq(0, node.Values[0].Current, "value 0 unchanged");
            True(before.SequenceEqual(node.Snapshot()), "the node's storage is as it was, again");
            // The node works on: other requests are answered as before.
            Eq(9, (int)node.Receive(P("00 80 02 95 0C 00")).Value.Decode()["value"], "pending value read");
        }
    }

    static Node MakeNodeWithCallback()
    {
        int offset = new Random().Next(1, 100); // a closure of its own
        return new Node(new NodeConfig { OnResetDefault = (sender, prm) => (ushort)(prm + offset) });
    }

    // The delegate behind the function pointer the library keeps must live as
    // long as the node: collections in between must not free it.
    static void CallbackSurvivesCollection()
    {
        using (Node node = MakeNodeWithCallback())
        {
            for (int i = 0; i < 5; i++)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
                GC.Collect();
                int v = (int)node.Receive(P("00 80 01 BD 0C")).Value.Decode()["value"];
                True(v > 12 && v < 112, "callback's value after a collection: " + v);
            }
        }
    }

    static void DecodeMatchesTool()
    {
        int compared = 0;
        foreach (string file in new[] { Path.Combine(root, "tools", "prh", "session.txt"),
                                        Path.Combine(root, "tests", "cli", "golden", "decode.in") })
        {
            string[] lines = File.ReadAllLines(file, Encoding.UTF8);
            foreach (string js in Run(tool, "decode", "--json", file).Split('\n'))
            {
                if (js.Length == 0) continue;
                var want = (List<KeyValuePair<string, object>>)Json.Parse(js);
                int line = (int)(long)Get(want, "line");
                string where = Path.GetFileName(file) + ":" + line;
                Decoded d = Telegram.Parse(lines[line - 1]).Decode();
                var got = Pairs(d);
                var wantKeys = want.Select(kv => kv.Key).Where(k => k != "line" && k != "comment" && k != "timestamp").ToList();
                Eq(string.Join(",", wantKeys.OrderBy(k => k, StringComparer.Ordinal)),
                   string.Join(",", got.Select(kv => kv.Key).OrderBy(k => k, StringComparer.Ordinal)), where + " names");
                foreach (var kv in got) Eq(Json.Canon(Get(want, kv.Key)), Json.Canon(kv.Value), where + " " + kv.Key);
                // The fields come in wire order, as the tool prints them.
                var names = d.Fields.Select(f => f.Name).ToList();
                Eq(string.Join(",", wantKeys.Where(names.Contains)), string.Join(",", names), where + " field order");
                compared++;
            }
        }
        True(compared > 40, "telegrams compared: " + compared);
    }

    static object Get(List<KeyValuePair<string, object>> obj, string key)
    {
        foreach (var kv in obj) if (kv.Key == key) return kv.Value;
        throw new KeyNotFoundException(key);
    }

    // A decoded telegram as the tool's JSON object holds it.
    static List<KeyValuePair<string, object>> Pairs(Decoded d)
    {
        var o = new List<KeyValuePair<string, object>>();
        Action<string, object> add = (k, v) => o.Add(new KeyValuePair<string, object>(k, v));
        add("command", d.Command);
        add("code", d.Code);
        add("raw", d.Raw);
        add("byte0", d.Byte0);
        add("from", d.From);
        add("to", d.To.Cast<object>().ToList());
        add("payloadLen", d.PayloadLen);
        foreach (Field f in d.Fields)
        {
            object v = f.Value;
            if (v is Selector)
            {
                var s = (Selector)v;
                var so = new List<KeyValuePair<string, object>>();
                so.Add(new KeyValuePair<string, object>("byte", s.Byte));
                so.Add(new KeyValuePair<string, object>("long", s.Long));
                so.Add(new KeyValuePair<string, object>("lang", s.Lang));
                so.Add(new KeyValuePair<string, object>("language", s.Language));
                v = so;
            }
            else if (v is byte[])
                v = ((byte[])v).Select(x => (object)(int)x).ToList();
            add(f.Name, v);
        }
        if (d.Problem != null) add("problem", d.Problem);
        return o;
    }

    // Every record the binding marshals, against what the C compiler lays
    // out. prh_node_config may be a prefix of the C struct (the library reads
    // only the size passed); every other record is written whole by the
    // library and must be exactly as large.
    static void RecordsMatchCLayout()
    {
        var records = new Dictionary<string, Type>
        {
            { "prh_node_config", typeof(NodeConfigRec) }, { "prh_param_state", typeof(ParamStateRec) },
            { "prh_edit_state", typeof(EditStateRec) }, { "prh_param_info", typeof(ParamInfoRec) },
            { "prh_value_info", typeof(ValueInfoRec) }, { "prh_text_info", typeof(TextInfoRec) },
            { "prh_unit_info", typeof(UnitInfoRec) }, { "prh_command_info", typeof(CommandInfoRec) },
            { "DatSetDescr", typeof(DatSetDescrRec) }, { "prh_field", typeof(FieldRec) },
            { "prh_views", typeof(ViewsRec) }, { "prh_decoded", typeof(DecodedRec) },
            { "prh_line_span", typeof(LineSpanRec) }, { "prh_line", typeof(LineRec) },
            { "prh_param_descr", typeof(ParamDescrRec) }, { "prh_value_descr", typeof(ValueDescrRec) },
            { "prh_text_rec", typeof(TextRec) }, { "prh_unit_descr", typeof(UnitDescrRec) },
            { "prh_tables", typeof(TablesRec) },
        };
        var aligns = new Dictionary<string, Type>
        {
            { "prh_node_config", typeof(AlignNodeConfig) }, { "prh_param_state", typeof(AlignParamState) },
            { "prh_edit_state", typeof(AlignEditState) }, { "prh_param_info", typeof(AlignParamInfo) },
            { "prh_value_info", typeof(AlignValueInfo) }, { "prh_text_info", typeof(AlignTextInfo) },
            { "prh_unit_info", typeof(AlignUnitInfo) }, { "prh_command_info", typeof(AlignCommandInfo) },
            { "DatSetDescr", typeof(AlignDatSetDescr) }, { "prh_field", typeof(AlignField) },
            { "prh_views", typeof(AlignViews) }, { "prh_decoded", typeof(AlignDecoded) },
            { "prh_line_span", typeof(AlignLineSpan) }, { "prh_line", typeof(AlignLine) },
            { "prh_param_descr", typeof(AlignParamDescr) }, { "prh_value_descr", typeof(AlignValueDescr) },
            { "prh_text_rec", typeof(AlignTextRec) }, { "prh_unit_descr", typeof(AlignUnitDescr) },
            { "prh_tables", typeof(AlignTables) },
        };
        // C arrays declared as numbered members: passwords[4], hdr[4].
        var arrays = new Dictionary<string, string>
        {
            { "prh_node_config passwords", "password0" }, { "DatSetDescr hdr", "hdr0" },
        };
        var growing = new HashSet<string> { "prh_node_config" };
        var failures = new List<string>();
        var seen = new HashSet<string>();
        int figures = 0;
        string output = Run(layout) + Run(layout, "decode") + Run(layout, "tables");
        foreach (string line in output.Split('\n'))
        {
            if (line.Length == 0) continue;
            string[] w = line.Split(' ');
            string s = w[0], member = w[1];
            int c = int.Parse(w[2]);
            int got;
            figures++;
            if (s == "Telegram" && member == ".size") got = Telegram.Size;
            else if (s == "prh_node" && member == ".size") got = Node.StorageSize;
            else if (s == "prh_node" && member == ".align")
            {
                using (var n = new Node()) got = n.StorageAddress.ToInt64() % c == 0 ? c : -1;
            }
            else if (s == "Telegram" && member == ".align") got = 1; // a byte[] the marshaller pins
            else if (s == "PRH_MAX_FIELDS") got = DecodedRec.MaxFields;
            else if (s == "PRH_MAX_PARAMS") got = Library.MaxParams;
            else if (s == "PRH_MAX_VALUES") got = Library.MaxValues;
            else if (s == "PRH_MAX_TEXTS") got = Library.MaxTexts;
            else if (s == "PRH_MAX_UNITS") got = Library.MaxUnits;
            else if (s == "PRH_LINE_MAX_ARGS") got = LineRec.MaxArgs;
            else if (s == "PRH_LINE_MESSAGE_SIZE") got = LineRec.MessageSize;
            else if (!records.ContainsKey(s))
            {
                failures.Add(s + ": the binding has no record for it");
                continue;
            }
            else if (member == ".size")
            {
                got = Marshal.SizeOf(records[s]);
                if (growing.Contains(s) && got <= c && got >= CFirstSize(s)) got = c;
            }
            else if (member == ".align") got = (int)Marshal.OffsetOf(aligns[s], "t");
            else
            {
                string name = arrays.ContainsKey(s + " " + member) ? arrays[s + " " + member] : member;
                if (records[s].GetField(name, System.Reflection.BindingFlags.Public | System.Reflection.BindingFlags.Instance) == null)
                {
                    // A member a later header appended: the binding passes its
                    // own size, so the library gives it its default.
                    if (!growing.Contains(s)) failures.Add(s + " " + member + ": not in the binding's record");
                    continue;
                }
                got = (int)Marshal.OffsetOf(records[s], name);
                seen.Add(s + " " + name);
            }
            if (got != c) failures.Add(s + " " + member + ": C " + c + ", C# " + got);
        }
        // Every member the binding declares is one the C header has.
        foreach (var r in records)
            foreach (var f in r.Value.GetFields(System.Reflection.BindingFlags.Public | System.Reflection.BindingFlags.Instance))
                if (!seen.Contains(r.Key + " " + f.Name) && !f.Name.StartsWith("password") && !f.Name.StartsWith("hdr") && r.Key != "prh_views")
                    failures.Add(r.Key + " " + f.Name + ": not in the C struct");
        True(figures > 80, "layout figures read: " + figures);
        if (failures.Count > 0) throw new Exception(string.Join("; ", failures));
    }

    // The 1.0 prh_node_config: passwords[4], two pointers, padded.
    static int CFirstSize(string s) { return IntPtr.Size == 8 ? 24 : 16; }

    [StructLayout(LayoutKind.Sequential)] struct AlignNodeConfig { public byte c; public NodeConfigRec t; }
    [StructLayout(LayoutKind.Sequential)] struct AlignParamState { public byte c; public ParamStateRec t; }
    [StructLayout(LayoutKind.Sequential)] struct AlignEditState { public byte c; public EditStateRec t; }
    [StructLayout(LayoutKind.Sequential)] struct AlignParamInfo { public byte c; public ParamInfoRec t; }
    [StructLayout(LayoutKind.Sequential)] struct AlignValueInfo { public byte c; public ValueInfoRec t; }
    [StructLayout(LayoutKind.Sequential)] struct AlignTextInfo { public byte c; public TextInfoRec t; }
    [StructLayout(LayoutKind.Sequential)] struct AlignUnitInfo { public byte c; public UnitInfoRec t; }
    [StructLayout(LayoutKind.Sequential)] struct AlignCommandInfo { public byte c; public CommandInfoRec t; }
    [StructLayout(LayoutKind.Sequential)] struct AlignDatSetDescr { public byte c; public DatSetDescrRec t; }
    [StructLayout(LayoutKind.Sequential)] struct AlignField { public byte c; public FieldRec t; }
    [StructLayout(LayoutKind.Sequential)] struct AlignViews { public byte c; public ViewsRec t; }
    [StructLayout(LayoutKind.Sequential)] struct AlignDecoded { public byte c; public DecodedRec t; }
    [StructLayout(LayoutKind.Sequential)] struct AlignLineSpan { public byte c; public LineSpanRec t; }
    [StructLayout(LayoutKind.Sequential)] struct AlignLine { public byte c; public LineRec t; }
    [StructLayout(LayoutKind.Sequential)] struct AlignParamDescr { public byte c; public ParamDescrRec t; }
    [StructLayout(LayoutKind.Sequential)] struct AlignValueDescr { public byte c; public ValueDescrRec t; }
    [StructLayout(LayoutKind.Sequential)] struct AlignTextRec { public byte c; public TextRec t; }
    [StructLayout(LayoutKind.Sequential)] struct AlignUnitDescr { public byte c; public UnitDescrRec t; }
    [StructLayout(LayoutKind.Sequential)] struct AlignTables { public byte c; public TablesRec t; }

    // Every builder, through the binding and through the tool, which calls
    // the same library functions: the arguments reach them unchanged.
    static void BuildersMatchTool()
    {
        using (var node = new Node(new NodeConfig { NodeNumber = 5 }))
        {
            var cases = new List<KeyValuePair<Telegram, string>>();
            Action<Telegram, string> add = (t, args) => cases.Add(new KeyValuePair<Telegram, string>(t, args));
            add(node.ReqPrm(7, 10, Lang.German, true), "req-prm --to 7 --prm 10 --lang 1 --long");
            add(node.ReqPrmPfl(Nodes.Of(2, 3), 14), "req-prm-pfl --to 2,3 --prm 14");
            add(node.SetPrm(Nodes.Parse("2-4"), 12, 0xBEEF), "set-prm --to 2-4 --prm 12 --value 48879");
            add(node.EdtPrm(Nodes.FromMask(0xFC), 255, 65535), "edt-prm --mask 0xFC --prm 255 --value 65535");
            add(node.ReqPrm(Nodes.Parse("0x2-0x3"), 1), "req-prm --to 0x2-0x3 --prm 1");
            add(node.EdtDflt(0, 11), "edt-dflt --to 0 --prm 11");
            add(node.ReqRstDflt(7, 21), "req-rst-dflt --to 7 --prm 21");
            add(node.SetDflt(7, 6, true), "set-dflt --to 7 --group 6 --and-below");
            add(node.SetDflt(7, 14), "set-dflt --to 7 --group 14");
            add(node.ReqVal(7, 3), "req-val --to 7 --val 3");
            add(node.ReqValPfl(7, 0, 0x7F, true), "req-val-pfl --to 7 --val 0 --lang 127 --long");
            add(node.SetValPfl(2, 2, 0x41, -500, 2000, "    %", "Signaltest", Lang.German),
                "set-val-pfl --to 2 --val 2 --fmt 0x41 --min -500 --max 2000 --unit '    %' --name Signaltest --lang de");
            add(node.SetValPfl(7, 1, 2, -32768, 32767, "\u00B5A", "Stromst\u00E4rke", 0, true, BoundsOrder.HighFirst),
                "set-val-pfl --to 7 --val 1 --fmt 2 --min -32768 --max 32767 --unit \u00B5A --name Stromst\u00E4rke --long --bounds-order high-first");
            add(node.DatSetReq(7, 9, 0xABCD), "dat-set-req --to 7 --data-set 9 --word 0xABCD");
            add(node.TxDatSet(5, 51, new byte[] { 1, 2, 3, 4 }, new byte[] { 0x78, 0x79, 0x7A }),
                "tx-dat-set --to 5 --data-set 51 --hdr 01020304 --data 78797A");
            add(node.TxDatSet(3, 0, new byte[4], new byte[0]), "tx-dat-set --to 3 --data-set 0 --hdr 00000000");
            node.Values[2].Write(-2, 9);
            add(node.Values[2].Broadcast(), "broadcast-val --val 2 --value 65534 --status 9");
            foreach (var c in cases)
            {
                string args = "build " + c.Value + " --from 5";
                string want = RunShell(tool + " " + args).Trim();
                Eq(want, c.Key.ToString(), "prh " + args);
            }
        }
    }

    static string RunShell(string command)
    {
        var psi = new ProcessStartInfo("/bin/sh", "-c " + Quote(command))
        {
            UseShellExecute = false, RedirectStandardOutput = true, StandardOutputEncoding = Encoding.UTF8,
        };
        using (var p = Process.Start(psi))
        {
            string output = p.StandardOutput.ReadToEnd();
            p.WaitForExit();
            if (p.ExitCode != 0) throw new Exception(command + ": exit " + p.ExitCode);
            return output;
        }
    }

    // Run in a process of its own, from a folder without the library and
    // with no loader path: the first call into the library.
    static int MissingLibrary()
    {
        try
        {
            Library.StrError(0);
            Console.WriteLine("loaded");
            return 0;
        }
        catch (DllNotFoundException e)
        {
            Console.WriteLine(e.GetType().FullName + ": " + e.Message);
            return 3;
        }
    }

    static void MissingLibraryMessage()
    {
        string dir = Path.Combine(Path.GetTempPath(), "prh-cs-lib-" + Process.GetCurrentProcess().Id);
        Directory.CreateDirectory(dir);
        try
        {
            string here = Path.GetDirectoryName(typeof(PrhTests).Assembly.Location);
            foreach (string f in new[] { "Prh.dll", "PrhTests.exe" })
                File.Copy(Path.Combine(here, f), Path.Combine(dir, f));
            var psi = new ProcessStartInfo(Process.GetCurrentProcess().MainModule.FileName,
                                           "\"" + Path.Combine(dir, "PrhTests.exe") + "\" --missing-library")
            {
                UseShellExecute = false,
                RedirectStandardOutput = true,
            };
            psi.EnvironmentVariables.Remove("LD_LIBRARY_PATH");
            psi.EnvironmentVariables.Remove("PRH_LIBRARY");
            string output;
            using (Process p = Process.Start(psi))
            {
                output = p.StandardOutput.ReadToEnd();
                p.WaitForExit();
                Eq(3, p.ExitCode, "exit status of the host without the library: " + output);
            }
            True(output.StartsWith("System.DllNotFoundException: prh: cannot load the native library libprh.so"),
                 "names the file: " + output);
            foreach (string part in new[] { "the assembly's folder " + dir, "LD_LIBRARY_PATH (unset)",
                                            "beside Prh.dll", "<dllmap dll=\"prh\"", "Prh.dll.config" })
                True(output.Contains(part), "says '" + part + "': " + output);
        }
        finally
        {
            Directory.Delete(dir, true);
        }
    }

    static void VirtualBusTwoNodes()
    {
        var vb = new VirtualBus();
        using (var seven = new Node())
        using (var five = new Node(new NodeConfig { NodeNumber = 5, OnResetDefault = (n, p) => { throw new InvalidOperationException("boom"); } }))
        using (var lone7 = new Node())
        using (var lone5 = new Node(new NodeConfig { NodeNumber = 5 }))
        {
            vb.Attach(seven);
            vb.Attach(five);
            Throws<ArgumentException>(() => vb.Attach(seven), "attached twice");
            Throws<ArgumentException>(() => new VirtualBus().Attach(five), "on another bus");
            VirtualBus.Endpoint a = vb.Connect("a"), b = vb.Connect("a"), c = vb.Connect();
            Eq("a-2", b.Name, "a name in use");
            Eq("3", c.Name, "no name: the number");
            Telegram to7 = P("00 80 02 93 0A 00"), to5 = P("00 20 02 93 0B 00");
            Eq(lone7.Receive(to7).Value.Hex, a.Request(to7).Value.Hex, "node 7's reply");
            Eq(lone5.Receive(to5).Value.Hex, a.Request(to5).Value.Hex, "node 5's reply");
            // Every other member gets every telegram, in the bus's order.
            var seen = b.ToList();
            Eq(string.Join("|", new[] { to7.Hex, lone7.Receive(to7).Value.Hex, to5.Hex, lone5.Receive(to5).Value.Hex }),
               string.Join("|", seen.Select(t => t.Hex)), "what b saw");
            True(seen.All(t => t.Timestamp.Length > 0), "stamped by the bus");
            Eq(0, a.Count(), "a's own telegrams do not come back to it");
            // To both nodes: the first reply answers, the other stays.
            Telegram both = P("00 A0 02 93 0A 00");
            Telegram first = a.Request(both).Value;
            Telegram? second = a.Receive();
            True(second.HasValue && first.Sender != second.Value.Sender, "two replies, from 7 and 5");
            Eq(null, a.Receive(), "nothing more");
            // A change through the bus, read back.
            using (var three = new Node(new NodeConfig { NodeNumber = 3 })) a.Send(three.SetPrm(5, 12, 7));
            Eq(7, five.Params[12].Value, "SetPrm reached node 5");
            // A reset callback that throws: node 7's reply is out, then the error.
            c.Count();
            var e = Throws<InvalidOperationException>(() => a.Send(P("00 A0 01 BB 0B")), "the callback's exception");
            Eq("boom", e.Message, "its message");
            True(c.Any(t => t.Sender == 7 && t.Code != Command.BroadcastVal), "node 7 answered the ReqRstDflt");
            Eq("a", vb.Log[0].Key, "the log's first sender");
            Eq("node7", vb.Log[1].Key, "the reply's sender");
            vb.Detach(five);
            Throws<TimeoutException>(() => a.Request(to5), "node 5 is off the bus");
            a.Dispose();
            Throws<ObjectDisposedException>(() => a.Send(to7), "send after Dispose");
            // A full queue drops, and says so.
            var small = new VirtualBus(queue: 2);
            VirtualBus.Endpoint s1 = small.Connect(), s2 = small.Connect();
            for (int i = 0; i < 3; i++) s1.Send(P("00 00 00 07"));
            Eq(2, s2.Count(), "two kept");
            Eq(1, s2.Dropped, "one dropped");
            True(s2.Notes[0].Contains("dropped"), s2.Notes[0]);
            Throws<ArgumentOutOfRangeException>(() => new VirtualBus(0), "queue 0");
            Throws<ArgumentNullException>(() => vb.Attach(null), "null node");
        }
    }

    static void BusAddresses()
    {
        var cases = new[]
        {
            new[] { "unix:/tmp/b.sock", "unix:/tmp/b.sock" }, new[] { "tcp:127.0.0.1:5555", "tcp:127.0.0.1:5555" },
            new[] { ":5555", "tcp:127.0.0.1:5555" }, new[] { "[::1]:7", "tcp:[::1]:7" }, new[] { "b.sock", "unix:b.sock" },
            new[] { "./x:99999", "unix:./x:99999" }, new[] { "localhost:0", "tcp:localhost:0" },
        };
        foreach (var c in cases) Eq(c[1], BusAddress.Parse(c[0]).ToString(), c[0]);
        foreach (string bad in new[] { "tcp:1.2.3.4:65536", "tcp:nohost", "unix:", "", "/" + new string('x', 120) })
            Eq("address", Throws<ArgumentException>(() => BusAddress.Parse(bad), bad).ParamName, bad);
        Throws<ArgumentNullException>(() => BusAddress.Parse(null), "null");
        Eq(null, BusAddress.Parse("unix:/tmp/b.sock").FindToken(), "no token on a POSIX socket");
        Eq("ab", BusAddress.Parse(":1").FindToken(token: " ab\n"), "the token given");
        Throws<ArgumentException>(() => BusAddress.Parse(":1").FindToken(token: "a b"), "two words");
        Throws<ArgumentException>(() => BusAddress.Parse(":1").FindToken("a", "f"), "token and file");
        foreach (string bad in new[] { "", "a b", new string('n', 33), "caf\u00e9" })
            Eq("name", Throws<ArgumentException>(() => Bus.CheckName(bad), bad).ParamName, "name " + bad);
    }

    static void BusAgainstTool()
    {
        string dir = Path.Combine(Path.GetTempPath(), "prh-cs-bus-" + Process.GetCurrentProcess().Id);
        Directory.CreateDirectory(dir);
        string sock = Path.Combine(dir, "b.sock");
        string oldRuntime = Environment.GetEnvironmentVariable("XDG_RUNTIME_DIR");
        string oldToken = Environment.GetEnvironmentVariable("PRH_BUS_TOKEN");
        // The bus writes its token to the per-user file under this folder,
        // where the binding looks for it.
        Environment.SetEnvironmentVariable("XDG_RUNTIME_DIR", dir);
        Environment.SetEnvironmentVariable("PRH_BUS_TOKEN", null);
        var psi = new ProcessStartInfo(tool, "bus --socket " + Quote(sock) + " --tcp 127.0.0.1:0 --node 7")
        {
            UseShellExecute = false, RedirectStandardError = true, RedirectStandardOutput = true,
        };
        psi.EnvironmentVariables["XDG_RUNTIME_DIR"] = dir;
        Process bus = Process.Start(psi);
        try
        {
            int port = -1, listening = 0;
            while (listening < 2)
            {
                string l = bus.StandardError.ReadLine();
                if (l == null) throw new Exception("prh bus ended before it listened");
                if (!l.StartsWith("prh bus: listening on ")) continue;
                listening++;
                const string tcp = "prh bus: listening on tcp:127.0.0.1:";
                if (l.StartsWith(tcp)) port = int.Parse(l.Substring(tcp.Length).Split(' ')[0]);
            }
            bus.StandardError.ReadToEndAsync();
            True(port > 0, "the bus's port");
            Telegram ask = P("00 80 02 93 0A 00");
            Telegram want;
            using (var node = new Node()) want = node.Receive(ask).Value;
            using (var a = new Bus("unix:" + sock, name: "cs-test"))
            using (var b = new Bus(sock))
            {
                Eq("cs-test", a.Name, "the name welcomed");
                True(a.Number.HasValue && b.Number.HasValue && a.Number != b.Number, "two connection numbers");
                True(b.Name.StartsWith("dotnet-"), "the default name: " + b.Name);
                Eq(want.Hex, a.Request(ask, 2000).Value.Hex, "node 7's reply over the socket");
                // b sees a's request and node 7's reply, as the bus delivers them.
                var seen = b.Take(2).ToList();
                Eq(ask.Hex, seen[0].Hex, "b sees the request");
                Eq(want.Hex, seen[1].Hex, "b sees the reply");
                True(seen[0].Timestamp.Length > 0, "the bus's timestamp");
                Eq(null, a.Request(P("00 80 01 7B 00"), 100), "a SetDflt waits for no reply");
                // Requests from several threads each get their own reply.
                var replies = new string[3];
                var threads = Enumerable.Range(0, 3).Select(i => new System.Threading.Thread(() =>
                    replies[i] = a.Request(P("00 80 02 93 " + (10 + i).ToString("X2") + " 00"), 3000).Value.Hex)).ToList();
                threads.ForEach(t => t.Start());
                threads.ForEach(t => t.Join());
                using (var node = new Node())
                    for (int i = 0; i < 3; i++)
                        Eq(node.Receive(P("00 80 02 93 " + (10 + i).ToString("X2") + " 00")).Value.Hex, replies[i],
                           "thread " + i);
                Throws<TimeoutException>(() => a.Request(P("00 40 02 93 0A 00"), 200), "no node 6");
                a.Dispose();
                True(a.Taken.HasValue && a.Taken.Value >= 6, "the bus took a's lines: " + a.Taken);
                Throws<ObjectDisposedException>(() => a.Send(ask), "send after Dispose");
                a.Dispose();
            }
            // TCP: the token from the per-user file the bus wrote.
            True(File.Exists(Path.Combine(dir, "prh", "tcp-" + port + ".token")), "the bus's token file");
            using (var t = new Bus("127.0.0.1:" + port))
                Eq(want.Hex, t.Request(ask, 2000).Value.Hex, "node 7's reply over TCP");
            using (var t = new Bus("tcp:127.0.0.1:" + port, token: new string('0', 64)))
            {
                string m = Throws<IOException>(() => t.Receive(2000), "a wrong token").Message;
                True(m.Contains("refused: wrong token"), m);
            }
            Environment.SetEnvironmentVariable("XDG_RUNTIME_DIR", Path.Combine(dir, "none"));
            using (var t = new Bus(":" + port))
            {
                string m = Throws<IOException>(() => t.Receive(2000), "no token").Message;
                True(m.Contains("a token is needed") && m.Contains("no token was found"), m);
            }
            Throws<IOException>(() => new Bus(Path.Combine(dir, "none.sock")), "no bus there");
        }
        finally
        {
            Environment.SetEnvironmentVariable("XDG_RUNTIME_DIR", oldRuntime);
            Environment.SetEnvironmentVariable("PRH_BUS_TOKEN", oldToken);
            if (!bus.HasExited) bus.Kill();
            bus.WaitForExit();
            Directory.Delete(dir, true);
        }
    }

    static void TablesAnswerAsTool()
    {
        string json = Path.Combine(root, "tests/tables/second.json");
        // Node 3 asks node 5 (second.json's number) for parameters, their
        // profiles, values and theirs, in both languages and forms; then a
        // change and a read-back, and requests to another node.
        var requests = new List<string>();
        foreach (int prm in new[] { 0, 1, 2, 5, 13, 24, 29, 30 })
            foreach (string sel in new[] { "00", "81" })
            {
                requests.Add("00 20 02 93 " + prm.ToString("X2") + " " + sel);
                requests.Add("00 20 02 9B " + prm.ToString("X2") + " " + sel);
            }
        for (int val = 0; val <= 5; val++)
        {
            requests.Add("00 20 01 83 " + val.ToString("X2"));
            requests.Add("00 20 02 8B " + val.ToString("X2") + " 01");
        }
        requests.AddRange(new[] { "00 20 03 A3 01 00 2A", "00 20 02 93 01 00", "00 80 02 93 01 00" });
        string dir = Path.Combine(Path.GetTempPath(), "prh-cs-tables-" + Process.GetCurrentProcess().Id);
        Directory.CreateDirectory(dir);
        try
        {
            string input = Path.Combine(dir, "requests.txt");
            File.WriteAllText(input, string.Join("\n", requests) + "\n");
            var want = Run(tool, "node", "--tables", json, input).Split('\n').Where(l => l.Length > 0).ToList();
            var got = new List<string>();
            using (Tables tables = Tables.Load(json))
            using (Node node = Node.On(tables))
            {
                Eq(5, node.NodeNumber, "second.json's node number");
                Eq(30, node.ParamCount, "parameters");
                Eq(5, node.Values.Count, "values");
                Eq(30, node.Save().Length, "words saved");
                foreach (Telegram t in Telegram.ReadAll(input))
                {
                    Telegram? r = node.Receive(t);
                    if (r.HasValue) got.Add(r.Value.Hex);
                }
                Eq(tables.Default(1), 11, "a default read from the description");
            }
            True(want.Count > 30, "the tool answered: " + want.Count);
            Eq(string.Join("\n", want), string.Join("\n", got), "replies");
        }
        finally
        {
            Directory.Delete(dir, true);
        }
    }

    static void TablesRefusedAsTool()
    {
        string second = File.ReadAllText(Path.Combine(root, "tests/tables/second.json"));
        Func<string, string, string, string> once = (text, a, b) =>
        {
            int i = text.IndexOf(a, StringComparison.Ordinal);
            True(i >= 0, "second.json holds " + a);
            return text.Substring(0, i) + b + text.Substring(i + a.Length);
        };
        var cases = new[]
        {
            // What a reader of JSON sees: types, ranges, lengths, unknown fields.
            once(once(once(second, "\"flags\": 2", "\"flags\": \"x\""), "\"unitTxt\": \"u0   \"", "\"unitTxt\": \"ab\""),
                 "{", "{\"zzz\": 1, "),
            once(once(second, "\"dflt\": 10", "\"dflt\": 65536, \"bogus\": true"), "\"numMeaning\": 100", "\"numMeaning\": 1.5"),
            // What the library's check finds.
            once(once(second, "\"nodeNumberPrm\": 2", "\"nodeNumberPrm\": 200"), "\"unit\": 0", "\"unit\": 9"),
            once(second, "\"params\": [", "\"params\": 7, \"x\": ["),
            "[1]",
            "{\"a\": 1,\n \"a\": 2}",
        };
        string dir = Path.Combine(Path.GetTempPath(), "prh-cs-refused-" + Process.GetCurrentProcess().Id);
        Directory.CreateDirectory(dir);
        try
        {
            string f = Path.Combine(dir, "t.json");
            foreach (string text in cases)
            {
                File.WriteAllText(f, text);
                string want = RunShell(Quote(tool) + " tables --check " + Quote(f) + " 2>&1 || true").TrimEnd('\n');
                True(want.Length > 0 && !want.Contains("sound"), "the tool refuses: " + want);
                var e = Throws<FormatException>(() => Tables.Load(f), want);
                var d = e as DescriptionException;
                string got = d != null ? string.Join("\n", d.Problems.Select(p => f + ": " + p)) : e.Message;
                Eq(want, got, "problems");
                if (d != null) Eq(f + ": " + string.Join("; ", d.Problems), e.Message, "message");
            }
            // Malformed JSON names the line and column, as the tool does.
            File.WriteAllText(f, "{\n \"a\": [1,\n 2 x");
            string m = Throws<FormatException>(() => Tables.Load(f), "malformed").Message;
            True(m.StartsWith(f + ": malformed JSON at line 3, column 4: "), m);
            Throws<FileNotFoundException>(() => Tables.Load(Path.Combine(dir, "none.json")), "no file");
            Throws<ArgumentNullException>(() => Tables.Load(null), "null path");
            Throws<ArgumentNullException>(() => NodeConfig.For(null), "null tables");
        }
        finally
        {
            Directory.Delete(dir, true);
        }
    }

    static void ReadAllAsPython()
    {
        string session = Path.Combine(root, "tools/prh/session.txt");
        var want = File.ReadAllLines(Path.Combine(root, "bindings/dotnet/tests/session.lines"))
                       .Where(l => !l.StartsWith("#")).ToList();
        List<Line> got = Line.ReadAll(session);
        Eq(want.Count, got.Count, "items of session.txt");
        for (int i = 0; i < want.Count; i++)
            Eq(want[i], got[i].Number + " " + got[i], "item " + i);
        List<Telegram> tgs = Telegram.ReadAll(session);
        var lines = got.Where(l => l.Kind == LineKind.Telegram).ToList();
        Eq(lines.Count, tgs.Count, "telegrams of session.txt");
        for (int i = 0; i < tgs.Count; i++)
        {
            Eq(lines[i].Telegram, tgs[i], "telegram " + i);
            Eq(lines[i].Number, tgs[i].Line, "line of telegram " + i);
        }
    }

    static void WriteAllReadBack()
    {
        string dir = Path.Combine(Path.GetTempPath(), "prh-cs-" + Process.GetCurrentProcess().Id);
        Directory.CreateDirectory(dir);
        try
        {
            string f = Path.Combine(dir, "t.txt");
            var tgs = new[]
            {
                new Telegram(new byte[] { 0, 0x80, 2, 0x93, 0x0A, 0 }, " ask", "12.000500"),
                new Telegram(new byte[] { 0, 0x80, 5, 0x93, 0x0A }), // short of its PayloadLen
                new Telegram(new byte[] { 0, 8, 0, 0x17, 0xFF, 0xEE }), // more than announced
            };
            Eq(3, Telegram.WriteAll(f, tgs), "lines written");
            Eq("(12.000500) 00 80 02 93 0A 00  # ask\n00 80 05 93 0A\n00 08 00 17 FF EE\n", File.ReadAllText(f),
               "file written");
            List<Telegram> back = Telegram.ReadAll(f);
            Eq(3, back.Count, "read back");
            for (int i = 0; i < 3; i++)
            {
                Eq(tgs[i].ToLine(), back[i].ToLine(), "line " + i);
                Eq(i + 1, back[i].Line, "number " + i);
            }
            Throws<ArgumentException>(() => Telegram.WriteAll(f, new[] { new Telegram(new byte[4], "a\nb") }),
                                      "two-line comment");
            // CR, CRLF and LF end lines; a BOM before the first is skipped.
            File.WriteAllBytes(f, Encoding.UTF8.GetBytes("\uFEFF00 80 02 93 0A 00\r\n@edit\r# c\n00 80 02 93\n"));
            List<Line> ls = Line.ReadAll(f);
            Eq("1 00 80 02 93 0A 00|2 @edit|4 00 80 02 93", string.Join("|", ls.Select(l => l.Number + " " + l)),
               "line ends");
            var cases = new[]
            {
                new[] { "00 80 02 93 0A 00\n00 80 0Z\n", ":2: column 8: " },
                new[] { "# one\n\n  @  \n", ":3:3: a directive needs a name" },
                new[] { new string('0', Line.MaxLine + 1), ":1:65537: line longer than 65536 bytes" },
            };
            foreach (var c in cases)
            {
                File.WriteAllText(f, c[0]);
                string m = Throws<FormatException>(() => Telegram.ReadAll(f), c[1]).Message;
                True(m.StartsWith(f + c[1], StringComparison.Ordinal), "message names file and line: " + m);
            }
            Throws<FileNotFoundException>(() => Telegram.ReadAll(Path.Combine(dir, "none.txt")), "missing file");
            Throws<ArgumentNullException>(() => Telegram.ReadAll(null), "null path");
            Throws<ArgumentNullException>(() => Telegram.WriteAll(f, null), "null telegrams");
        }
        finally
        {
            Directory.Delete(dir, true);
        }
    }

    static void TelegramLines()
    {
        // line, its bytes, timestamp, comment, the line written back
        string[][] good =
        {
            new[] { "00 80 02 93 0A 00", "00 80 02 93 0A 00", "", "", "00 80 02 93 0A 00" },
            new[] { "008002930a00", "00 80 02 93 0A 00", "", "", "00 80 02 93 0A 00" },
            new[] { "(12.000345) 00 80 02 93 0A 00 # node 3", "00 80 02 93 0A 00", "12.000345", " node 3",
                    "(12.000345) 00 80 02 93 0A 00  # node 3" },
            new[] { "\t(0.5)00800093", "00 80 00 93", "0.5", "", "(0.5) 00 80 00 93" },
            new[] { "00 80 01 93 0A FF", "00 80 01 93 0A FF", "", "", "00 80 01 93 0A FF" }, // more than announced
        };
        foreach (string[] g in good)
        {
            Telegram t = Telegram.Parse(g[0], 3);
            Eq(g[1], Telegram.HexOf(t.ToArray(), t.ToArray().Length), g[0] + ": bytes");
            Eq(g[2], t.Timestamp, g[0] + ": timestamp");
            Eq(g[3], t.Comment, g[0] + ": comment");
            Eq(g[4], t.ToString(), g[0] + ": written back");
            Eq(3, t.Line, g[0] + ": line number");
            Eq(t, Telegram.Parse(t.ToString()), g[0] + ": read back");
        }
        // The bytes the header announces; equality by the wire bytes.
        Eq("00 80 01 93 0A", P("00 80 01 93 0A FF").Hex, "announced bytes");
        True(P("00 80 02 93 0A 00 # a") == P("00800293 0A00"), "equal whatever the comment");
        True(P("00 80 02 93 0A 00") != P("00 80 02 93 0A 01"), "unequal bytes");
        Eq(Command.ReqPrm, P("00 80 02 93 0A 00").Code, "code");
        Eq(3, P("00 80 02 93 0A 00").Sender, "sender");
        Eq(3, P("00 80 05 93 0A 00").ShortBy, "short by");
        Eq(4, default(Telegram).Length, "a default telegram has its header");
        // line, the column and reason of the refusal
        string[][] bad =
        {
            new[] { "00 80 0", "column 7: odd number of hex digits" },
            new[] { "00 80 0 2", "column 7: a byte needs two hex digits" },
            new[] { "00 80 02 9G", "column 11: 'G' is not a hex digit" },
            new[] { "00 80 02", "column 1: only 3 bytes" },
            new[] { "00 80 \u0663\u0664 02 93", "column 7: byte 0xD9 is not a hex digit" },
            new[] { string.Concat(Enumerable.Repeat("00 ", 51)), "column 151: more than 50 bytes" },
            new[] { "(x) 00 80 02 93", "column 1: malformed timestamp '(x)': (seconds.micros) expected" },
            new[] { "\t(.5)00800093", "column 2: malformed timestamp '(.5)': (seconds.micros) expected" },
            new[] { "@write 0 1", "column 1: '@' is not a hex digit" },
        };
        foreach (string[] b in bad)
        {
            var e = Throws<FormatException>(() => Telegram.Parse(b[0]), b[0]);
            True(e.Message.StartsWith(b[1]), b[0] + ": message '" + e.Message + "'");
        }
    }

    // tests/lines/cases.txt, which the tool's and the Python package's tests
    // read too: every case whose bytes are UTF-8 (a C# string holds no other)
    // through Line.Parse and Telegram.Parse.
    static void SharedLineCases()
    {
        var strict = new UTF8Encoding(false, true);
        int count = 0;
        foreach (string raw in File.ReadAllLines(Path.Combine(root, "tests", "lines", "cases.txt")))
        {
            if (raw.IndexOf('\t') < 0) continue;
            string[] f = raw.Split('\t');
            string line;
            try { line = strict.GetString(Unescape(f[0])); }
            catch (ArgumentException) { continue; }
            count++;
            string kind = f[1], what = "'" + f[0] + "'";
            if (kind == "error")
            {
                string want = "column " + f[2] + ": " + strict.GetString(Unescape(f[3]));
                Eq(want, Throws<FormatException>(() => Line.Parse(line), what).Message, what + " (Line)");
                Eq(want, Throws<FormatException>(() => Telegram.Parse(line), what).Message, what);
                continue;
            }
            Line l = Line.Parse(line, 2);
            if (kind == "blank")
            {
                Eq(LineKind.Blank, l.Kind, what);
                Throws<FormatException>(() => Telegram.Parse(line), what);
            }
            else if (kind == "telegram")
            {
                Eq(LineKind.Telegram, l.Kind, what);
                Telegram t = Telegram.Parse(line, 2);
                Eq(f[2], Telegram.HexOf(t.Record, t.Length), what + ": bytes");
                Eq(f[3], t.Timestamp, what + ": timestamp");
                Eq(strict.GetString(Unescape(f[4])), t.Comment, what + ": comment");
                Eq(2, t.Line, what + ": line number");
                Eq(t, l.Telegram, what + ": Line's telegram");
            }
            else
            {
                Eq(LineKind.Directive, l.Kind, what);
                Eq(f[2], l.Name, what + ": name");
                Eq(f[3], string.Join(" ", l.Args), what + ": arguments");
                Eq(strict.GetString(Unescape(f[4])), l.Comment, what + ": comment");
                Eq("column " + (line.IndexOf('@') + 1) + ": '@' is not a hex digit",
                   Throws<FormatException>(() => Telegram.Parse(line), what).Message, what);
            }
        }
        True(count > 30, count + " cases read");
        var many = Line.Parse("@many 0 1 2 3 4 5 6 7 8 9 10 11  # x");
        Eq("0 1 2 3 4 5 6 7 8 9 10 11", string.Join(" ", many.Args), "words past the record's spans");
        Eq(" x", many.Comment, "their comment");
    }

    // The bytes of a case's escaped field: \t, \r, \\ and \xNN.
    static byte[] Unescape(string text)
    {
        var o = new List<byte>();
        for (int i = 0; i < text.Length; i++)
        {
            if (text[i] != '\\')
            {
                o.AddRange(Encoding.UTF8.GetBytes(text[i].ToString()));
                continue;
            }
            char k = text[++i];
            if (k == 'x')
            {
                o.Add(Convert.ToByte(text.Substring(i + 1, 2), 16));
                i += 2;
            }
            else o.Add(k == 't' ? (byte)'\t' : k == 'r' ? (byte)'\r' : (byte)'\\');
        }
        return o.ToArray();
    }

    static void ArgumentChecks()
    {
        using (var node = new Node())
        {
            var cases = new List<KeyValuePair<string, Action>>
            {
                T("password 10000", () => new NodeConfig { Passwords = new ushort[] { 0, 0, 0, 10000 } }),
                T("node number 8", () => new Node(new NodeConfig { NodeNumber = 8 })),
                T("parameter 25", () => { var p = node.Params[25]; }),
                T("value 4", () => { var v = node.Values[4]; }),
                T("text 42", () => node.Text(42)),
                T("unit 5", () => node.GetUnit(5)),
                T("value 70000", () => node.Values[0].Write(70000)),
                T("status 256", () => node.Values[0].Write(0, 256)),
                T("node 8", () => node.ReqPrm(8, 1)),
                T("prm 256", () => node.ReqPrm(7, 256)),
                T("lang 128", () => node.ReqPrm(7, 1, 128)),
                T("group 16", () => node.SetDflt(7, 16)),
                T("min -32769", () => node.SetValPfl(7, 1, 0, -32769, 0, "", "x")),
                T("tx-dat-set to 8", () => node.TxDatSet(8, 0, new byte[4], new byte[0])),
            };
            foreach (var c in cases) Throws<ArgumentOutOfRangeException>(c.Value, c.Key);
            var refused = new List<KeyValuePair<string, Action>>
            {
                T("three passwords", () => new NodeConfig { Passwords = new ushort[3] }),
                T("24 words", () => node.Load(new ushort[24])),
                T("odd group", () => node.SetDflt(7, 5)),
                T("unit of 6", () => node.SetValPfl(7, 1, 0, 0, 0, "mA    ", "x")),
                T("name of 35", () => node.SetValPfl(7, 1, 0, 0, 0, "", new string('n', 35))),
                T("no Windows-1252 byte", () => node.SetValPfl(7, 1, 0, 0, 0, "\u4E2D", "x")),
                T("hdr of 3", () => node.TxDatSet(7, 0, new byte[3], new byte[0])),
                T("data of 38", () => node.TxDatSet(7, 0, new byte[4], new byte[38])),
                T("short telegram", () => node.Receive(P("00 80 02 93 0A"))),
                T("lang xx", () => Lang.Parse("xx")),
                T("backwards range", () => Nodes.Parse("5-2")),
                T("a mask where nodes are asked for", () => Nodes.Parse("0xFC")),
                T("three bytes", () => new Telegram(new byte[3])),
            };
            foreach (var c in refused) Throws<ArgumentException>(c.Value, c.Key);
            Throws<ArgumentNullException>(() => new Node(null), "no config");
            // The newer entry points name their argument too.
            var named = new[]
            {
                Tuple.Create<string, Action, Type>("path", () => Telegram.ReadAll(null), typeof(ArgumentNullException)),
                Tuple.Create<string, Action, Type>("path", () => Line.ReadAll(""), typeof(ArgumentException)),
                Tuple.Create<string, Action, Type>("telegrams", () => Telegram.WriteAll("x", null), typeof(ArgumentNullException)),
                Tuple.Create<string, Action, Type>("path", () => Tables.Load(null), typeof(ArgumentNullException)),
                Tuple.Create<string, Action, Type>("text", () => Tables.FromJson((string)null), typeof(ArgumentNullException)),
                Tuple.Create<string, Action, Type>("tables", () => Node.On(null), typeof(ArgumentNullException)),
                Tuple.Create<string, Action, Type>("address", () => new Bus(null), typeof(ArgumentNullException)),
                Tuple.Create<string, Action, Type>("address", () => new Bus("tcp:x"), typeof(ArgumentException)),
                Tuple.Create<string, Action, Type>("name", () => new Bus("/nowhere.sock", name: "a b"), typeof(ArgumentException)),
                Tuple.Create<string, Action, Type>("timeoutMs", () => new Bus("/nowhere.sock", -2), typeof(ArgumentOutOfRangeException)),
                Tuple.Create<string, Action, Type>("queue", () => new VirtualBus(0), typeof(ArgumentOutOfRangeException)),
                Tuple.Create<string, Action, Type>("name", () => new VirtualBus().Connect(""), typeof(ArgumentException)),
                Tuple.Create<string, Action, Type>("node", () => new VirtualBus().Detach(null), typeof(ArgumentNullException)),
                Tuple.Create<string, Action, Type>("timeoutMs", () => new VirtualBus().Connect().Receive(-5), typeof(ArgumentOutOfRangeException)),
                Tuple.Create<string, Action, Type>("telegram", () => new VirtualBus().Connect().Send(P("00 80 02 93 0A")), typeof(ArgumentException)),
                Tuple.Create<string, Action, Type>("nr", () => node.Text(-1), typeof(ArgumentOutOfRangeException)),
            };
            foreach (var c in named)
            {
                var e = Throws<ArgumentException>(c.Item2, c.Item1);
                Eq(c.Item3, e.GetType(), "the exception of " + c.Item1);
                Eq(c.Item1, e.ParamName, "the argument named");
            }
            Throws<ArgumentNullException>(() => node.SetValPfl(7, 1, 0, 0, 0, null, "x"), "no unit");
            // Padding takes a short telegram with the missing bytes 0.
            Eq(10, (int)node.Receive(P("00 80 02 93 0A"), pad: true).Value.Decode()["prm"], "padded");
            Eq(Lang.German, Lang.Parse(" Deutsch"), "German");
            Eq(0x41, Lang.Parse("0x41"), "a code");
            Eq(0xFC, Nodes.Parse("2-7").Mask, "a range");
            Eq(0x8A, Nodes.Parse("1,3,7").Mask, "a list");
            Eq("ReqRstDflt", Library.CommandName(0xBD), "command name");
            Eq(null, Library.CommandName(0x20), "unassigned code");
            // Every command by every spelling prh prints, and two more the
            // rule takes; the codes written out.
            var codes = new Dictionary<string, int> {
                {"BroadcastVal", 0x00}, {"ValPflRpl", 0x08}, {"PrmRpl", 0x10}, {"PrmPflRpl", 0x18},
                {"TxDatSet", 0x28}, {"SetValPfl", 0x48}, {"SetPrm", 0x50}, {"SetDflt", 0x78},
                {"ReqVal", 0x80}, {"ReqValPfl", 0x88}, {"ReqPrm", 0x90}, {"ReqPrmPfl", 0x98},
                {"DatSetReq", 0xA8}, {"ReqRstDflt", 0xB8}, {"EdtPrm", 0xD0}, {"EdtDflt", 0xF8},
            };
            Eq(16, Enum.GetValues(typeof(Command)).Length, "commands");
            foreach (var k in codes)
            {
                string kebab = System.Text.RegularExpressions.Regex.Replace(k.Key, "(?<=.)([A-Z])", "-$1").ToLowerInvariant();
                string upper = kebab.Replace('-', '_').ToUpperInvariant();
                foreach (string n in new[] { k.Key, kebab, upper, k.Key.ToLowerInvariant(), "_" + kebab + "_" })
                    Eq(k.Value, (int)Library.CommandNamed(n), "command " + n);
                Eq(k.Key, Library.CommandName(k.Value), "name of " + k.Key);
            }
            Eq(Command.ReqPrm, Library.CommandNamed("req-prm"), "req-prm");
            var misspelt = new Dictionary<string, string> {
                {"req-prn", "req-prm"}, {"ReqPrn", "ReqPrm"}, {"REQ_PRN", "REQ_PRM"},
                {"edt-dlft", "edt-dflt"}, {"Req Prm", "ReqPrm"}, {"xyzzy", null}, {"", null},
                {"0x90", null},
            };
            foreach (var m in misspelt)
            {
                var e = Throws<ArgumentException>(() => Library.CommandNamed(m.Key), "misspelt " + m.Key);
                bool hinted = e.Message.Contains("did you mean '" + m.Value + "'?");
                True(m.Value == null ? !e.Message.Contains("did you mean") : hinted, "hint for '" + m.Key + "': " + e.Message);
            }
            Throws<ArgumentNullException>(() => Library.CommandNamed(null), "no name");
        }
        var disposed = new Node();
        disposed.Dispose();
        Throws<ObjectDisposedException>(() => disposed.Receive(P("00 80 02 93 0A 00")), "disposed node");
    }

    static void EditSaveLoadValues()
    {
        using (var node = new Node())
        {
            Param p = node.Params[12];
            Eq(5, p.Value, "parameter 12");
            Eq("Language  ", node.Params[10].Name(), "name");
            node.Receive(P("00 80 03 D2 0C 00 09"));
            Eq(0x04, node.Edit.Value.EditorMask, "editor: node 2");
            Eq(9, p.Effective, "pending");
            True(p.UnderEdit, "under edit");
            node.EndEdit();
            Eq(null, node.Edit, "no edit");
            ushort[] words = node.Save();
            Eq(25, words.Length, "words");
            words[12] = 8;
            words[0] = 3; // this node is now node 3
            node.Load(words);
            Eq(8, p.Value, "loaded");
            Eq(3, node.NodeNumber, "node number after a load");
            True(words.SequenceEqual(node.Save()), "saved as loaded");
            node.Values[3].Write(291, 5);
            int v, s;
            node.Values[3].Read(out v, out s);
            Eq(291 * 256 + 5, v * 256 + s, "value and status");
            Eq("00 FC 04 03 03 01 23 05", node.Values[3].Broadcast().ToString(), "broadcast");
            Eq(null, node.Values[0].Source, "value 0 takes no broadcasts");
            True(node.Values[3].Source.HasValue, "value 3 takes broadcasts");
            Eq("    %", node.Params[14].Unit.Text, "parameter 14's unit, through parameter 13");
            Eq(-500, node.Params[14].Unit.Min, "unit's min");
        }
    }

    // Every PRH_E... and PRH_CMD_... of prh_node.h, under the binding's name
    // and with the same value; every error has a message of its own.
    static void CodesAreTheHeaders()
    {
        string header = System.IO.File.ReadAllText(System.IO.Path.Combine(root, "include", "prh_node.h"));
        var define = new System.Text.RegularExpressions.Regex(
            @"^#define PRH_(E[A-Z]+|CMD_[A-Z_]+) \(?(-?(0x)?[0-9A-Fa-f]+)\)?",
            System.Text.RegularExpressions.RegexOptions.Multiline);
        int errors = 0, commands = 0;
        foreach (System.Text.RegularExpressions.Match m in define.Matches(header))
        {
            string name = m.Groups[1].Value, number = m.Groups[2].Value;
            int value = number.Contains("0x") ? Convert.ToInt32(number, 16) : int.Parse(number);
            if (name.StartsWith("CMD_"))
            {
                commands++;
                True(Enum.IsDefined(typeof(Command), (byte)value), "Command has PRH_" + name);
                continue;
            }
            errors++;
            var field = typeof(PrhException).GetField(name);
            True(field != null, "PrhException." + name);
            Eq(value, (int)field.GetValue(null), "PrhException." + name);
            True(Library.StrError(value) != "unknown error", "message of " + name);
        }
        True(errors >= 10, "the header's error codes found");
        Eq(commands, Enum.GetValues(typeof(Command)).Length, "commands");
    }
}

// Just enough JSON for the tool's output: objects keep their order.
static class Json
{
    public static object Parse(string s)
    {
        int i = 0;
        object v = Value(s, ref i);
        Skip(s, ref i);
        if (i != s.Length) throw new FormatException("JSON: text after the value at " + i);
        return v;
    }

    static void Skip(string s, ref int i)
    {
        while (i < s.Length && char.IsWhiteSpace(s[i])) i++;
    }

    static object Value(string s, ref int i)
    {
        Skip(s, ref i);
        char c = s[i];
        if (c == '{')
        {
            var o = new List<KeyValuePair<string, object>>();
            i++;
            Skip(s, ref i);
            if (s[i] == '}') { i++; return o; }
            while (true)
            {
                Skip(s, ref i);
                string k = Str(s, ref i);
                Skip(s, ref i);
                if (s[i++] != ':') throw new FormatException("JSON: ':' expected at " + i);
                o.Add(new KeyValuePair<string, object>(k, Value(s, ref i)));
                Skip(s, ref i);
                if (s[i] == ',') { i++; continue; }
                if (s[i++] == '}') return o;
                throw new FormatException("JSON: ',' or '}' expected at " + i);
            }
        }
        if (c == '[')
        {
            var a = new List<object>();
            i++;
            Skip(s, ref i);
            if (s[i] == ']') { i++; return a; }
            while (true)
            {
                a.Add(Value(s, ref i));
                Skip(s, ref i);
                if (s[i] == ',') { i++; continue; }
                if (s[i++] == ']') return a;
                throw new FormatException("JSON: ',' or ']' expected at " + i);
            }
        }
        if (c == '"') return Str(s, ref i);
        if (s.Substring(i).StartsWith("true")) { i += 4; return true; }
        if (s.Substring(i).StartsWith("false")) { i += 5; return false; }
        if (s.Substring(i).StartsWith("null")) { i += 4; return null; }
        int start = i;
        if (s[i] == '-') i++;
        while (i < s.Length && char.IsDigit(s[i])) i++;
        if (i == start) throw new FormatException("JSON: a value expected at " + i);
        return long.Parse(s.Substring(start, i - start));
    }

    static string Str(string s, ref int i)
    {
        if (s[i++] != '"') throw new FormatException("JSON: '\"' expected at " + i);
        var sb = new StringBuilder();
        while (s[i] != '"')
        {
            char c = s[i++];
            if (c != '\\') { sb.Append(c); continue; }
            char e = s[i++];
            switch (e)
            {
                case 'n': sb.Append('\n'); break;
                case 't': sb.Append('\t'); break;
                case 'r': sb.Append('\r'); break;
                case 'b': sb.Append('\b'); break;
                case 'f': sb.Append('\f'); break;
                case 'u': sb.Append((char)Convert.ToInt32(s.Substring(i, 4), 16)); i += 4; break;
                default: sb.Append(e); break;
            }
        }
        i++;
        return sb.ToString();
    }

    // One spelling per value, numbers of any integer type alike.
    public static string Canon(object v)
    {
        if (v == null) return "null";
        if (v is bool) return (bool)v ? "true" : "false";
        if (v is string) return "\"" + ((string)v).Replace("\\", "\\\\").Replace("\"", "\\\"").Replace("\0", "\\0") + "\"";
        if (v is int || v is long) return Convert.ToInt64(v).ToString();
        var o = v as List<KeyValuePair<string, object>>;
        if (o != null) return "{" + string.Join(",", o.Select(kv => kv.Key + ":" + Canon(kv.Value))) + "}";
        var a = v as System.Collections.IEnumerable;
        if (a != null) return "[" + string.Join(",", a.Cast<object>().Select(Canon)) + "]";
        throw new ArgumentException("no JSON for " + v.GetType());
    }
}
