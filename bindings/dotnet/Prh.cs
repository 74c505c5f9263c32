// Prh.cs - prh for C# and .NET hosts: nodes, telegrams and the decoder over
// the library's node instance API (prh_node.h, prh_decode.h, prh_line.h).
//
// One self-contained file: add it to a project, or reference the Prh.dll
// assembly built from it. It needs the native library at run time: prh.dll
// (32- or 64-bit, as the process is) on Windows, libprh.so elsewhere.
//
// Every entry point and the reset callback are declared with
// CallingConvention.Winapi: __stdcall on 32-bit Windows, as prh.dll exports
// them, and the platform's only convention everywhere else, so the same
// assembly serves every process. The records the library reads and writes
// are declared field by field in the C header's order; the tests compare
// their sizes and offsets with the C compiler's.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Net;
using System.Net.Sockets;
using System.Runtime.ExceptionServices;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;

namespace Prh
{
    /// <summary>A negative result of the library: its code (Code, one of the
    /// PRH_E... values, PrhProtocol.cs) and its message (prh_strerror).</summary>
    public partial class PrhException : Exception
    {
        public int Code { get; private set; }

        public PrhException(int code) : base(Library.StrError(code)) { Code = code; }

        internal static int Check(int code)
        {
            if (code < 0) throw new PrhException(code);
            return code;
        }
    }

    /// <summary>The byte order of the bounds in a SetValPfl.</summary>
    public enum BoundsOrder
    {
        /// <summary>As the described builder and peers lay them; a node of this
        /// library then stores each bound with its bytes exchanged.</summary>
        LowFirst = 0,
        /// <summary>As this library's receiving side reads them: such a node
        /// stores min and max as given.</summary>
        HighFirst = 1,
    }

    /// <summary>Language codes of a text selector (bits 0..6); codes that name
    /// no language read English.</summary>
    public static class Lang
    {
        public const int English = 0x00, German = 0x01;

        /// <summary>"en", "english", "de", "german", "deutsch" (any case), or a
        /// code 0..127 in decimal or 0x hex, as the tool's --lang takes it.</summary>
        public static int Parse(string lang)
        {
            if (lang == null) throw new ArgumentNullException("lang");
            switch (lang.Trim().ToLowerInvariant())
            {
                case "en": case "english": return English;
                case "de": case "german": case "deutsch": return German;
            }
            int code;
            if (!Numbers.TryParse(lang, out code) || code < 0 || code > 127)
                throw new ArgumentException("lang must be en, de or a code 0..127, not '" + lang + "'",
                                            "lang");
            return code;
        }
    }

    /// <summary>The nodes a request goes to: its DestMask (bit n = node n). An
    /// int converts to the node of that number.</summary>
    public struct Nodes : IEquatable<Nodes>
    {
        private readonly byte mask;

        private Nodes(byte mask) { this.mask = mask; }

        public byte Mask { get { return mask; } }

        public static implicit operator Nodes(int node) { return Of(node); }

        public static Nodes FromMask(int mask)
        {
            Args.Range("mask", mask, 0, 0xFF);
            return new Nodes((byte)mask);
        }

        public static Nodes Of(params int[] nodes)
        {
            if (nodes == null) throw new ArgumentNullException("nodes");
            int m = 0;
            foreach (int n in nodes) m |= 1 << Args.Range("node", n, 0, 7);
            return new Nodes((byte)m);
        }

        /// <summary>The tool's --to spelling: node numbers in decimal or 0x hex,
        /// lists and ranges ("3", "0x3", "2,3,7", "2-7", "1,3-4"). A raw mask is
        /// FromMask (the tool's --mask).</summary>
        public static Nodes Parse(string text)
        {
            if (text == null) throw new ArgumentNullException("text");
            string t = text.Trim();
            int m = 0;
            foreach (string part in t.Split(','))
            {
                string[] ends = part.Split(new[] { '-' }, 2);
                int lo = NodeNumber(ends[0], text), hi = ends.Length == 2 ? NodeNumber(ends[1], text) : lo;
                if (hi < lo) throw new ArgumentException("to: the range '" + part.Trim() + "' runs backwards", "text");
                for (int n = lo; n <= hi; n++) m |= 1 << n;
            }
            return new Nodes((byte)m);
        }

        private static int NodeNumber(string s, string text)
        {
            int v;
            if (!Numbers.TryParse(s, out v) || v < 0 || v > 7)
                throw new ArgumentException("to: '" + text + "' names no node 0..7", "text");
            return v;
        }

        public int[] ToArray()
        {
            var list = new List<int>();
            for (int n = 0; n < 8; n++) if ((mask & (1 << n)) != 0) list.Add(n);
            return list.ToArray();
        }

        public bool Equals(Nodes other) { return mask == other.mask; }
        public override bool Equals(object obj) { return obj is Nodes && Equals((Nodes)obj); }
        public override int GetHashCode() { return mask; }
        public override string ToString() { return "0x" + mask.ToString("X2"); }
    }

    /// <summary>One telegram: byte 0 (the host's own), DestMask, PayloadLen,
    /// CmdNode (command code in bits 3..7, sender in 0..2) and up to 46 payload
    /// bytes. A value type: telegrams with the same wire bytes are equal.
    /// Length is how many bytes were given (4..50); the record behind them is
    /// zero. Comment, Timestamp and Line say where it came from (a line of the
    /// tool's grammar); replies carry the request's.</summary>
    public struct Telegram : IEquatable<Telegram>
    {
        public const int Size = 50, MaxPayload = 46;
        private static readonly byte[] Zero = new byte[Size];

        private readonly byte[] rec; // 50 bytes, never changed after construction
        private readonly int length;
        private readonly string comment, timestamp;
        private readonly int line;

        /// <summary>A telegram of 4 to 50 bytes from byte 0.</summary>
        public Telegram(byte[] data, string comment = "", string timestamp = "", int line = 0)
        {
            if (data == null) throw new ArgumentNullException("data");
            if (data.Length < 4 || data.Length > Size)
                throw new ArgumentException("a telegram has 4 to 50 bytes, not " + data.Length, "data");
            if (comment == null) throw new ArgumentNullException("comment");
            if (timestamp == null) throw new ArgumentNullException("timestamp");
            if (line < 0) throw new ArgumentOutOfRangeException("line", line, "a line number, 0 for none");
            rec = new byte[Size];
            Array.Copy(data, rec, data.Length);
            length = data.Length;
            this.comment = comment;
            this.timestamp = timestamp;
            this.line = line;
        }

        // A record the library wrote: its length is what the header announces.
        internal static Telegram FromRecord(byte[] record, string comment = "", string timestamp = "", int line = 0)
        {
            int n = Math.Min(4 + record[2], Size);
            var data = new byte[n];
            Array.Copy(record, data, n);
            return new Telegram(data, comment, timestamp, line);
        }

        private byte[] R { get { return rec ?? Zero; } }

        /// <summary>The bytes given: 4..50 (a default Telegram has 4 zero bytes).</summary>
        public int Length { get { return rec == null ? 4 : length; } }
        public string Comment { get { return comment ?? ""; } }
        public string Timestamp { get { return timestamp ?? ""; } }
        public int Line { get { return line; } }

        public byte Byte0 { get { return R[0]; } }
        public byte DestMask { get { return R[1]; } }
        public int[] DestNodes { get { return Nodes.FromMask(R[1]).ToArray(); } }
        public byte PayloadLen { get { return R[2]; } }
        public byte CmdNode { get { return R[3]; } }
        /// <summary>The command code: CmdNode with the sender bits 0 (also for
        /// the codes nobody assigned: compare with the Command values).</summary>
        public Command Code { get { return (Command)(R[3] & 0xF8); } }
        public int Sender { get { return R[3] & 0x07; } }
        /// <summary>4 + PayloadLen, at most 50: the bytes the header announces.</summary>
        public int RecordLength { get { return Math.Min(4 + R[2], Size); } }
        /// <summary>Payload bytes the telegram lacks for its PayloadLen (0 when
        /// every announced byte was given).</summary>
        public int ShortBy { get { return Math.Max(0, 4 + R[2] - Length); } }

        /// <summary>All 50 bytes of the record.</summary>
        public byte[] Record { get { return (byte[])R.Clone(); } }

        /// <summary>The PayloadLen bytes from byte 4 (at most 46).</summary>
        public byte[] Payload
        {
            get
            {
                var p = new byte[Math.Min((int)R[2], MaxPayload)];
                Array.Copy(R, 4, p, 0, p.Length);
                return p;
            }
        }

        /// <summary>The wire bytes: those given, at least those the header announces.</summary>
        public byte[] ToArray()
        {
            var b = new byte[Math.Max(Length, RecordLength)];
            Array.Copy(R, b, b.Length);
            return b;
        }

        /// <summary>The bytes the header announces in hex ("00 80 02 93 0A 00").</summary>
        public string Hex { get { return HexOf(R, RecordLength); } }

        /// <summary>The telegram as a line of the tool's grammar: the timestamp,
        /// the bytes given and the comment; Parse reads it back.</summary>
        public override string ToString()
        {
            string s = Timestamp.Length > 0 ? "(" + Timestamp + ") " : "";
            s += HexOf(R, Length);
            return Comment.Length > 0 ? s + "  #" + Comment : s;
        }

        internal static string HexOf(byte[] b, int n)
        {
            var sb = new StringBuilder(3 * n);
            for (int i = 0; i < n; i++) sb.Append(i > 0 ? " " : "").Append(b[i].ToString("X2"));
            return sb.ToString();
        }

        /// <summary>A telegram from a line of the tool's grammar (prh_line_parse):
        /// hex bytes (spaces optional), an optional leading "(seconds.micros)"
        /// timestamp and a trailing "# comment"; a line end ("\n") at its end
        /// is dropped. FormatException with the column (in bytes of the line in
        /// UTF-8) and the tool's reason for anything else. number: the line's
        /// number, kept in Line.</summary>
        public static Telegram Parse(string line, int number = 0)
        {
            Line l = Prh.Line.Parse(line, number);
            if (l.Kind == LineKind.Telegram) return l.Telegram;
            if (l.Kind == LineKind.Directive)
                // As every reader of telegrams sees one: '@' is no hex digit.
                throw new FormatException("column " + l.Column + ": '@' is not a hex digit");
            throw new FormatException("column 1: only 0 bytes: a telegram needs at least 4 (byte 0 and the header)");
        }

        /// <summary>The telegrams of a line file, in order, as the tool and
        /// Python's read_telegrams read it (Line.ReadAll): blank, comment and
        /// directive lines are skipped. FormatException "FILE:LINE: column N:
        /// reason" for a line the grammar refuses.</summary>
        public static List<Telegram> ReadAll(string path)
        {
            var list = new List<Telegram>();
            foreach (Line l in Prh.Line.ReadAll(path))
                if (l.Kind == LineKind.Telegram) list.Add(l.Telegram);
            return list;
        }

        /// <summary>Writes the telegrams as lines the tool and ReadAll read back
        /// (timestamp, bytes through prh_line_format, comment), one a line, LF
        /// ends; returns the number of lines written.</summary>
        public static int WriteAll(string path, IEnumerable<Telegram> telegrams)
        {
            if (path == null) throw new ArgumentNullException("path");
            if (path.Length == 0) throw new ArgumentException("path must name a file", "path");
            if (telegrams == null) throw new ArgumentNullException("telegrams");
            var text = new StringBuilder();
            int n = 0;
            foreach (Telegram t in telegrams)
            {
                if (t.Comment.IndexOfAny(new[] { '\r', '\n' }) >= 0)
                    throw new ArgumentException("a comment must be one line: '" + t.Comment + "'", "telegrams");
                text.Append(t.ToLine()).Append('\n');
                n++;
            }
            File.WriteAllText(path, text.ToString(), new UTF8Encoding(false));
            return n;
        }

        /// <summary>The line Write writes: the timestamp, the bytes given as
        /// prh_line_format writes them, and the comment.</summary>
        public string ToLine()
        {
            var hex = new byte[3 * Size + 1];
            int n = PrhException.Check(Native.prh_line_format(R, (uint)Length, hex, (UIntPtr)hex.Length));
            string s = Timestamp.Length > 0 ? "(" + Timestamp + ") " : "";
            s += Encoding.ASCII.GetString(hex, 0, n);
            return Comment.Length > 0 ? s + "  #" + Comment : s;
        }

        /// <summary>The telegram field by field through prh_decode, with the
        /// names and values of `prh decode --json`.</summary>
        public Decoded Decode() { return Decoded.Of(this); }

        /// <summary>Whether this telegram answers the request (prh_reply_matches).</summary>
        public bool Answers(Telegram request)
        {
            return PrhException.Check(Native.prh_reply_matches(request.R, R)) == 1;
        }

        internal byte[] CopyRecord() { return (byte[])R.Clone(); }

        public bool Equals(Telegram other)
        {
            byte[] a = ToArray(), b = other.ToArray();
            if (a.Length != b.Length) return false;
            for (int i = 0; i < a.Length; i++) if (a[i] != b[i]) return false;
            return true;
        }

        public override bool Equals(object obj) { return obj is Telegram && Equals((Telegram)obj); }

        public override int GetHashCode()
        {
            int h = 17;
            foreach (byte x in ToArray()) h = h * 31 + x;
            return h;
        }

        public static bool operator ==(Telegram a, Telegram b) { return a.Equals(b); }
        public static bool operator !=(Telegram a, Telegram b) { return !a.Equals(b); }
    }

    /// <summary>What a line of the tool's grammar holds.</summary>
    public enum LineKind
    {
        /// <summary>Blanks, a comment, or a timestamp alone.</summary>
        Blank,
        /// <summary>A telegram of 4 to 50 bytes.</summary>
        Telegram,
        /// <summary>'@' first after blanks, then a name and its arguments.</summary>
        Directive,
    }

    /// <summary>One line of the tool's grammar, read by the library
    /// (prh_line_parse) as the tool reads it: a telegram with its timestamp
    /// and comment, a directive's name and arguments (the words after '@', up
    /// to the comment), or nothing.</summary>
    public sealed class Line
    {
        public LineKind Kind { get; private set; }
        /// <summary>The telegram of a Telegram line (Line is its line number).</summary>
        public Telegram Telegram { get; private set; }
        /// <summary>A directive's name and its arguments.</summary>
        public string Name { get; private set; }
        public string[] Args { get; private set; }
        /// <summary>The text after '#', "" without one.</summary>
        public string Comment { get; private set; }
        /// <summary>A leading "(seconds.micros)" without the parentheses, "" without one.</summary>
        public string Timestamp { get; private set; }
        /// <summary>The column of a directive's '@', from 1 (bytes).</summary>
        public int Column { get; private set; }

        private Line() { }

        /// <summary>Reads one line; a line end ("\n") at its end is dropped.
        /// FormatException "column N: reason" with the tool's column (bytes of
        /// the line in UTF-8) and message for a line the grammar refuses.</summary>
        public static Line Parse(string line, int number = 0)
        {
            if (line == null) throw new ArgumentNullException("line");
            if (number < 0) throw new ArgumentOutOfRangeException("number", number, "a line number, 0 for none");
            if (line.EndsWith("\n", StringComparison.Ordinal)) line = line.Substring(0, line.Length - 1);
            byte[] text = Encoding.UTF8.GetBytes(line);
            LineRec rec;
            var why = new byte[LineRec.MessageSize];
            Native.prh_line_parse(text, (UIntPtr)text.Length, out rec, why, (UIntPtr)why.Length);
            if (rec.kind == LineRec.Error)
            {
                if ((long)rec.message_len >= why.Length)
                {
                    // A long timestamp quoted: room for any message.
                    why = new byte[4 * text.Length + LineRec.MessageSize];
                    Native.prh_line_parse(text, (UIntPtr)text.Length, out rec, why, (UIntPtr)why.Length);
                }
                throw new FormatException("column " + (ulong)rec.column + ": " +
                                          Encoding.ASCII.GetString(why, 0, (int)rec.message_len));
            }
            var l = new Line
            {
                Kind = (LineKind)rec.kind,
                Comment = rec.has_comment != 0 ? Part(text, rec.comment) : "",
                Timestamp = rec.has_timestamp != 0 ? Part(text, rec.timestamp) : "",
                Name = Part(text, rec.name),
                Number = number,
            };
            var args = new List<string>();
            for (int i = 0; i < rec.arg_count && i < LineRec.MaxArgs; i++) args.Add(Part(text, rec.args[i]));
            if (rec.arg_count > LineRec.MaxArgs)
            {
                // The words past the spans the record holds, read as a directive's.
                LineSpanRec last = rec.args[LineRec.MaxArgs - 1];
                int end = (int)last.offset + (int)last.len;
                int stop = rec.has_comment != 0 ? (int)rec.comment.offset - 1 : text.Length;
                Line more = Parse("@" + Encoding.UTF8.GetString(text, end, stop - end));
                args.Add(more.Name);
                args.AddRange(more.Args);
            }
            l.Args = args.ToArray();
            if (l.Kind == LineKind.Directive) l.Column = line.IndexOf('@') + 1;
            if (l.Kind == LineKind.Telegram)
            {
                var data = new byte[rec.length];
                Array.Copy(rec.tg, data, data.Length);
                l.Telegram = new Telegram(data, l.Comment, l.Timestamp, number);
            }
            return l;
        }

        /// <summary>The longest line the tool takes, in bytes of UTF-8.</summary>
        public const int MaxLine = 64 * 1024;

        /// <summary>The telegram and directive lines of a line file, in order,
        /// as the tool reads it: LF, CR and CRLF end a line, a UTF-8
        /// byte-order mark before the first is skipped, blank and comment lines
        /// are left out. FormatException "FILE:LINE: column N: reason" (the
        /// file as given, lines from 1) for a line the grammar refuses.</summary>
        public static List<Line> ReadAll(string path)
        {
            if (path == null) throw new ArgumentNullException("path");
            if (path.Length == 0) throw new ArgumentException("path must name a file", "path");
            string text = File.ReadAllText(path, new UTF8Encoding(false));
            var list = new List<Line>();
            int number = 0, at = 0;
            while (at < text.Length)
            {
                int end = text.IndexOfAny(new[] { '\r', '\n' }, at);
                if (end < 0) end = text.Length;
                string raw = text.Substring(at, end - at);
                at = end + (end + 1 < text.Length && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
                number++;
                if (number == 1 && raw.StartsWith("\uFEFF", StringComparison.Ordinal)) raw = raw.Substring(1);
                if (Encoding.UTF8.GetByteCount(raw) > MaxLine)
                    throw new FormatException(path + ":" + number + ":" + (MaxLine + 1) + ": line longer than " +
                                              MaxLine + " bytes");
                Line l;
                try
                {
                    l = Parse(raw, number);
                }
                catch (FormatException e)
                {
                    throw new FormatException(path + ":" + number + ": " + e.Message, e);
                }
                if (l.Kind == LineKind.Blank) continue;
                if (l.Kind == LineKind.Directive && l.Name.Length == 0)
                    throw new FormatException(path + ":" + number + ":" + l.Column + ": a directive needs a name");
                l.Number = number;
                list.Add(l);
            }
            return list;
        }

        /// <summary>The line's number in its file (ReadAll, Parse's number).</summary>
        public int Number { get; private set; }

        /// <summary>The line as the grammar writes it: a telegram as
        /// Telegram.ToLine, a directive as "@name args  #comment", a blank as
        /// its comment.</summary>
        public override string ToString()
        {
            if (Kind == LineKind.Telegram) return Telegram.ToLine();
            string c = Comment.Length > 0 ? "#" + Comment : "";
            if (Kind == LineKind.Blank) return c;
            var words = new List<string> { "@" + Name };
            words.AddRange(Args);
            return string.Join(" ", words) + (c.Length > 0 ? "  " + c : "");
        }

        private static string Part(byte[] text, LineSpanRec s)
        {
            return Encoding.UTF8.GetString(text, (int)s.offset, (int)s.len);
        }
    }

    public enum FieldKind : byte
    {
        Number = 0, Word = 1, Signed = 2, Byte = 3, Selector = 4, Flag = 5, Text = 6, Bytes = 7,
    }

    /// <summary>A text selector: bit 7 the long form, bits 0..6 the language.</summary>
    public struct Selector
    {
        public Selector(int value) : this() { Byte = value & 0xFF; }
        public int Byte { get; private set; }
        public bool Long { get { return (Byte & 0x80) != 0; } }
        public int Lang { get { return Byte & 0x7F; } }
        /// <summary>"German" or "English", the column the library picks.</summary>
        public string Language
        {
            get { return Native.prh_text_language((byte)Byte) == Prh.Lang.German ? "German" : "English"; }
        }
        public override string ToString() { return "0x" + Byte.ToString("X2") + " (" + Language + (Long ? ", long)" : ")"); }
    }

    /// <summary>One field of a decoded telegram. Value is an int (Number,
    /// Word, Signed, Byte), a bool (Flag), a string (Text, converted from
    /// Windows-1252), a byte[] (Bytes) or a Selector.</summary>
    public sealed class Field
    {
        internal Field(string name, FieldKind kind, object value) { Name = name; Kind = kind; Value = value; }
        public string Name { get; private set; }
        public FieldKind Kind { get; private set; }
        public object Value { get; private set; }
        public override string ToString() { return Name + "=" + Value; }
    }

    /// <summary>What prh_decode finds in a telegram, as `prh decode --json`
    /// prints it: Command ("unassigned" for a code nobody assigned), Code,
    /// Raw, Byte0, From, To, PayloadLen, the fields in wire order, and Problem
    /// (null when there is none). Status is prh_decode's result.</summary>
    public sealed class Decoded
    {
        public string Command { get; private set; }
        public int Code { get; private set; }
        public string Raw { get; private set; }
        public int Byte0 { get; private set; }
        public int From { get; private set; }
        public int[] To { get; private set; }
        public int PayloadLen { get; private set; }
        public string Problem { get; private set; }
        public int Status { get; private set; }
        public IList<Field> Fields { get; private set; }

        /// <summary>The value of the field of that name; KeyNotFoundException
        /// when the telegram has none.</summary>
        public object this[string name]
        {
            get
            {
                foreach (Field f in Fields) if (f.Name == name) return f.Value;
                throw new KeyNotFoundException(Command + " has no field '" + name + "'");
            }
        }

        internal static Decoded Of(Telegram t)
        {
            byte[] b = t.CopyRecord();
            int length = t.Length;
            DecodedRec rec;
            int rc = Native.prh_decode(b, (uint)length, out rec);
            var d = new Decoded();
            d.Status = rc;
            d.Command = rec.command != IntPtr.Zero ? Marshal.PtrToStringAnsi(rec.command) : "unassigned";
            d.Code = rec.code;
            d.Raw = Telegram.HexOf(b, length);
            d.Byte0 = rec.byte0;
            d.From = rec.sender;
            d.To = Nodes.FromMask(rec.dest_mask).ToArray();
            d.PayloadLen = rec.payload_len;
            var fields = new List<Field>();
            d.Fields = fields.AsReadOnly();
            CommandInfoRec info;
            if (rec.command == IntPtr.Zero || Native.prh_command_describe(rec.code, out info) != 0)
            {
                d.Problem = "no command has this code";
                return d;
            }
            int onLine = length > 4 ? length - 4 : 0;
            bool all = true;
            for (int i = 0; i < rec.field_count; i++) all &= rec.fields[i].present != 0;
            if (rec.payload_len < info.min_payload || !all)
            {
                d.Problem = "short: " + d.Command + " needs " + info.min_payload + " payload bytes, PayloadLen is " +
                            rec.payload_len + " and the line has " + onLine;
                return d;
            }
            for (int i = 0; i < rec.field_count; i++)
            {
                FieldRec f = rec.fields[i];
                fields.Add(new Field(Marshal.PtrToStringAnsi(f.name), (FieldKind)f.kind, ValueOf(b, f)));
            }
            if (rc == PrhException.ELEN)
                d.Problem = "PayloadLen above 46";
            else if (rc == PrhException.ETRUNC)
                d.Problem = "truncated: PayloadLen is " + rec.payload_len + ", the line has " + onLine + " payload bytes";
            return d;
        }

        private static byte[] Slice(byte[] b, int n)
        {
            var s = new byte[n];
            Array.Copy(b, s, n);
            return s;
        }

        private static object ValueOf(byte[] b, FieldRec f)
        {
            switch ((FieldKind)f.kind)
            {
                case FieldKind.Flag: return f.value != 0;
                case FieldKind.Selector: return new Selector(f.value);
                case FieldKind.Text: return Library.WireText(b, f.offset, f.len);
                case FieldKind.Bytes: return Slice2(b, f.offset, f.len);
                default: return f.value;
            }
        }

        private static byte[] Slice2(byte[] b, int offset, int len)
        {
            var s = new byte[len];
            Array.Copy(b, offset, s, 0, len);
            return s;
        }

        public override string ToString()
        {
            var sb = new StringBuilder(Command);
            foreach (Field f in Fields) sb.Append(' ').Append(f);
            if (Problem != null) sb.Append(" (").Append(Problem).Append(')');
            return sb.ToString();
        }
    }

    /// <summary>The constant queries of the library.</summary>
    public static class Library
    {
        public const int ParamCount = 25, ValueCount = 4, TextCount = 42, UnitCount = 5;
        public const int NoParam = 0xFF, PasswordMax = 9999;
        /// <summary>The most entries a node's tables hold (prh_tables.h).</summary>
        public const int MaxParams = 255, MaxValues = 255, MaxTexts = 65535, MaxUnits = 256;

        /// <summary>The library's message for an error code.</summary>
        public static string StrError(int code)
        {
            IntPtr p = Native.prh_strerror(code);
            return p == IntPtr.Zero ? "unknown error" : Marshal.PtrToStringAnsi(p);
        }

        /// <summary>The name of a command code ("ReqPrm"; sender bits
        /// ignored), or null for a code nobody assigned.</summary>
        public static string CommandName(int code)
        {
            Args.Range("code", code, 0, 0xFF);
            CommandInfoRec info;
            return Native.prh_command_describe((uint)code, out info) == 0 ? Marshal.PtrToStringAnsi(info.name) : null;
        }

        /// <summary>The command of a name in any spelling prh prints: "ReqPrm"
        /// (the decoder's and Command's), "req-prm" (the tool's) and "REQ_PRM"
        /// (the constants') are one; case, '-' and '_' do not count, as in the
        /// library's prh_command_by_name. ArgumentException, with the nearest
        /// name in the spelling given, for a name no command has.</summary>
        public static Command CommandNamed(string name)
        {
            if (name == null) throw new ArgumentNullException("name");
            byte[] raw = Encoding.UTF8.GetBytes(name);
            int code = Native.prh_command_by_name(raw, (UIntPtr)raw.Length);
            if (code >= 0) return (Command)code;
            string near = Nearest(name);
            throw new ArgumentException("unknown command '" + name + "'" +
                                        (near == null ? "" : " - did you mean '" + near + "'?"), "name");
        }

        // The closest of every command's spellings (ReqPrm, req-prm, REQ_PRM),
        // as the tool picks it: fewer than 3 edits, a name's start counting as
        // one; null when none is that close.
        private static string Nearest(string name)
        {
            string best = null;
            int most = 3;
            foreach (Command c in Enum.GetValues(typeof(Command)))
            {
                string camel = c.ToString();
                var kebab = new StringBuilder();
                var upper = new StringBuilder();
                for (int i = 0; i < camel.Length; i++)
                {
                    if (i > 0 && char.IsUpper(camel[i]))
                    {
                        kebab.Append('-');
                        upper.Append('_');
                    }
                    kebab.Append(char.ToLowerInvariant(camel[i]));
                    upper.Append(char.ToUpperInvariant(camel[i]));
                }
                foreach (string n in new[] { camel, kebab.ToString(), upper.ToString() })
                {
                    int d = Distance(name, n);
                    if (name.Length > 0 && n.StartsWith(name, StringComparison.Ordinal) && d > 1) d = 1;
                    if (d < most)
                    {
                        most = d;
                        best = n;
                    }
                }
            }
            return best;
        }

        private static int Distance(string a, string b)
        {
            var row = new int[b.Length + 1];
            for (int j = 0; j <= b.Length; j++) row[j] = j;
            for (int i = 1; i <= a.Length; i++)
            {
                int diag = row[0];
                row[0] = i;
                for (int j = 1; j <= b.Length; j++)
                {
                    int up = row[j];
                    row[j] = Math.Min(Math.Min(row[j] + 1, row[j - 1] + 1), diag + (a[i - 1] == b[j - 1] ? 0 : 1));
                    diag = up;
                }
            }
            return row[b.Length];
        }

        // Windows-1252 bytes as the library converts them: every byte kept,
        // the five without a character as the code point of their number.
        internal static string WireText(byte[] b, int offset, int len)
        {
            var src = new byte[Math.Max(len, 1)];
            Array.Copy(b, offset, src, 0, len);
            var out8 = new byte[3 * len + 1];
            int n = PrhException.Check(Native.prh_text_utf8(src, (uint)len, out8, (UIntPtr)out8.Length));
            return Encoding.UTF8.GetString(out8, 0, n);
        }

        private static Dictionary<char, byte> toWire;

        // The reverse of WireText, from the library's own conversion of the
        // 128 upper bytes, so that both directions agree.
        // The Windows-1252 bytes of a text, NUL included (a table's text may
        // hold them); null when a character has none.
        internal static byte[] WireBytes(string text)
        {
            ToWire("text", "", 0); // makes the map
            var raw = new byte[text.Length];
            for (int i = 0; i < text.Length; i++)
            {
                char c = text[i];
                byte w;
                if (c < 0x80) raw[i] = (byte)c;
                else if (toWire.TryGetValue(c, out w)) raw[i] = w;
                else return null;
            }
            return raw;
        }

        internal static byte[] ToWire(string name, string text, int most)
        {
            if (text == null) throw new ArgumentNullException(name);
            if (toWire == null)
            {
                var map = new Dictionary<char, byte>();
                for (int x = 0x80; x <= 0xFF; x++) map[WireText(new[] { (byte)x }, 0, 1)[0]] = (byte)x;
                toWire = map;
            }
            if (text.Length > most)
                throw new ArgumentException(name + " must be at most " + most + " characters, not " + text.Length, name);
            var raw = new byte[text.Length];
            for (int i = 0; i < text.Length; i++)
            {
                char c = text[i];
                byte w;
                if (c == '\0') throw new ArgumentException(name + " must not hold a NUL", name);
                if (c < 0x80) raw[i] = (byte)c;
                else if (toWire.TryGetValue(c, out w)) raw[i] = w;
                else throw new ArgumentException(name + ": '" + c + "' has no Windows-1252 byte", name);
            }
            return raw;
        }
    }

    /// <summary>A unit descriptor: format byte, range and the five unit characters.</summary>
    public struct Unit
    {
        internal Unit(int fmt, int min, int max, string text) : this() { Fmt = fmt; Min = min; Max = max; Text = text; }
        public int Fmt { get; private set; }
        public int Min { get; private set; }
        public int Max { get; private set; }
        public string Text { get; private set; }
        public override string ToString() { return "'" + Text + "' fmt 0x" + Fmt.ToString("X2") + " " + Min + ".." + Max; }
    }

    /// <summary>The edit record: the parameter under edit, the node mask of its
    /// editor and the pending value.</summary>
    public struct EditState
    {
        internal EditState(int prm, int editorMask, int pending) : this() { Prm = prm; EditorMask = editorMask; Pending = pending; }
        public int Prm { get; private set; }
        public int EditorMask { get; private set; }
        public int Pending { get; private set; }
    }

    /// <summary>The node and value whose broadcasts a value takes.</summary>
    public struct ValueSource
    {
        internal ValueSource(int node, int value) : this() { Node = node; Value = value; }
        public int Node { get; private set; }
        public int Value { get; private set; }
    }

    /// <summary>The value a ReqRstDflt from `node` (the requesting node) for
    /// parameter `prm` starts its edit at. It runs inside Node.Receive and may
    /// read its node, not change it; an exception leaves the node as it was
    /// and reaches the caller of Receive.</summary>
    public delegate ushort ResetDefaultHandler(int node, int prm);

    /// <summary>Start-up settings of a node; a new one holds the library's
    /// defaults (node 7, the build's passwords, no callback, DestMask screened).</summary>
    public sealed class NodeConfig
    {
        private ushort[] passwords;

        public NodeConfig()
        {
            NodeConfigRec rec = NodeConfigRec.Defaults();
            passwords = new[] { rec.password0, rec.password1, rec.password2, rec.password3 };
            NodeNumber = rec.node_number;
            AcceptAll = rec.accept_all != 0;
        }

        /// <summary>Defaults of parameters 18..21, 0..9999 each. They are
        /// parameter values any node may read and change, not access control.</summary>
        public ushort[] Passwords
        {
            get { return (ushort[])passwords.Clone(); }
            set
            {
                if (value == null) throw new ArgumentNullException("value", "Passwords are four numbers");
                if (value.Length != 4)
                    throw new ArgumentException("Passwords are four numbers, not " + value.Length, "value");
                for (int i = 0; i < 4; i++) Args.Range("Passwords[" + i + "]", value[i], 0, Library.PasswordMax);
                passwords = (ushort[])value.Clone();
            }
        }

        /// <summary>This node's number, 0..7: the default of parameter 0.</summary>
        public int NodeNumber { get; set; }

        /// <summary>Take every telegram, whatever its DestMask (false: only
        /// those naming this node).</summary>
        public bool AcceptAll { get; set; }

        /// <summary>Supplies the value of a ReqRstDflt; null takes the default.</summary>
        public ResetDefaultHandler OnResetDefault { get; set; }

        /// <summary>The node's tables; null (default): the built-in ones. On
        /// other tables NodeNumber is the default of their node-number
        /// parameter and Passwords those of their four password parameters.</summary>
        public Tables Tables { get; set; }

        /// <summary>A configuration for a node on the tables, with the number
        /// and passwords their description gives (a password above 9999 reads
        /// 0), as `prh node --tables` starts.</summary>
        public static NodeConfig For(Tables tables)
        {
            if (tables == null) throw new ArgumentNullException("tables");
            var c = new NodeConfig { Tables = tables, NodeNumber = tables.Default(tables.NodeNumberPrm) & 7 };
            int first = tables.FirstPasswordPrm;
            if (first != Library.NoParam && first + 3 < tables.ParamCount)
            {
                var pw = new ushort[4];
                for (int i = 0; i < 4; i++)
                {
                    int d = tables.Default(first + i);
                    pw[i] = (ushort)(d <= Library.PasswordMax ? d : 0);
                }
                c.Passwords = pw;
            }
            return c;
        }

        internal NodeConfigRec ToRecord()
        {
            NodeConfigRec rec = NodeConfigRec.Defaults();
            Args.Range("NodeNumber", NodeNumber, 0, 7);
            rec.password0 = passwords[0];
            rec.password1 = passwords[1];
            rec.password2 = passwords[2];
            rec.password3 = passwords[3];
            rec.node_number = (byte)NodeNumber;
            rec.accept_all = (byte)(AcceptAll ? 1 : 0);
            if (Tables != null) rec.tables = Tables.Ptr;
            return rec;
        }
    }

    /// <summary>Parameter Nr (0..24) of a node: its state now and its descriptor.</summary>
    public sealed class Param
    {
        private readonly Node node;

        internal Param(Node node, int nr) { this.node = node; Nr = nr; }

        public int Nr { get; private set; }

        private ParamStateRec State()
        {
            ParamStateRec s;
            PrhException.Check(Native.prh_node_param(node.Ptr, (uint)Nr, out s));
            return s;
        }

        private ParamInfoRec Info()
        {
            ParamInfoRec i;
            PrhException.Check(Native.prh_node_param_describe(node.Ptr, (uint)Nr, out i));
            return i;
        }

        /// <summary>The stored value (the parameter array).</summary>
        public int Value { get { return State().value; } }
        /// <summary>The pending value while under edit, else the stored one.</summary>
        public int Effective { get { return State().effective; } }
        /// <summary>The effective value, or the numeric meaning of the text it names.</summary>
        public int Magnitude { get { return State().magnitude; } }
        public bool UnderEdit { get { return State().under_edit != 0; } }
        /// <summary>The default (for 0 the node's number, for 18..21 its passwords).</summary>
        public int Default { get { return Info().dflt; } }
        public int Min { get { return Info().min; } }
        public int Max { get { return Info().max; } }
        /// <summary>The reset group: bits 1..3 of attrB.</summary>
        public int Group { get { return Info().group; } }
        public int Flags { get { return Info().flags; } }
        public int Ident { get { return Info().ident; } }
        public int AttrA { get { return Info().attr_a; } }
        public int AttrB { get { return Info().attr_b; } }
        /// <summary>The name text's number (2: a parameter without a name).</summary>
        public int TxtNr { get { return Info().txt_nr; } }
        /// <summary>The parameter whose value names the unit text, or null.</summary>
        public int? UnitPrm { get { int u = Info().unit_prm; return u == Library.NoParam ? (int?)null : u; } }
        /// <summary>The unit descriptor a profile of this parameter reports now.</summary>
        public Unit Unit { get { ParamInfoRec i = Info(); return node.UnitOf(i.unit_prm, i.txt_nr); } }

        /// <summary>The name text as a reply carries it (padded with spaces).</summary>
        public string Name(int lang = Prh.Lang.English, bool longForm = false)
        {
            return node.Text(Info().txt_nr, lang, longForm);
        }

        public override string ToString()
        {
            return "Param " + Nr + " '" + Name().TrimEnd() + "' value=" + Value + " effective=" + Effective +
                   " default=" + Default + (UnderEdit ? " under edit" : "");
        }
    }

    /// <summary>Value Nr (0..3) of a node: the value and status now, and its descriptor.</summary>
    public sealed class Value
    {
        private readonly Node node;

        internal Value(Node node, int nr) { this.node = node; Nr = nr; }

        public int Nr { get; private set; }

        private ValueInfoRec Info()
        {
            ValueInfoRec i;
            if (node.Tables != null)
            {
                // A node on tables of its own: the value's descriptor from them.
                ValueDescrRec d = node.Tables.ValueRecs[Nr];
                i = new ValueInfoRec { ident = d.ident, txt_nr = d.txtNr, attr_a = d.attrA, attr_b = d.attrB,
                                       src_node_prm = d.srcNodePrmNr, src_val_prm = d.srcValPrmNr, slot = d.slot,
                                       unit_prm = d.unitPrmNr };
                return i;
            }
            PrhException.Check(Native.prh_value_describe((uint)Nr, out i));
            return i;
        }

        public void Read(out int value, out int status)
        {
            ushort v;
            byte s;
            PrhException.Check(Native.prh_node_value_read(node.Ptr, (uint)Nr, out v, out s));
            value = v;
            status = s;
        }

        public int Current { get { int v, s; Read(out v, out s); return v; } }
        public int Status { get { int v, s; Read(out v, out s); return s; } }

        /// <summary>Sets the value (16 bits: -32768..65535) and its status (0..255).</summary>
        public void Write(int value, int status = 0)
        {
            Args.Range("value", value, -32768, 0xFFFF);
            Args.Range("status", status, 0, 0xFF);
            PrhException.Check(Native.prh_node_value_write(node.Ptr, (uint)Nr, (ushort)(value & 0xFFFF), (byte)status));
        }

        /// <summary>This node's broadcast of the value (to nodes 2..7).</summary>
        public Telegram Broadcast()
        {
            var tx = new byte[Telegram.Size];
            PrhException.Check(Native.prh_node_value_broadcast(node.Ptr, (uint)Nr, tx));
            return Telegram.FromRecord(tx);
        }

        public int Ident { get { return Info().ident; } }
        public int AttrA { get { return Info().attr_a; } }
        public int AttrB { get { return Info().attr_b; } }
        public int TxtNr { get { return Info().txt_nr; } }
        /// <summary>The value a matching broadcast is stored in (0: none).</summary>
        public int Slot { get { return Info().slot; } }

        /// <summary>The node and value whose broadcasts this value takes, as the
        /// parameters naming them hold them now; null when it takes none.</summary>
        public ValueSource? Source
        {
            get
            {
                ValueInfoRec i = Info();
                if (i.src_node_prm == Library.NoParam || i.src_val_prm == Library.NoParam) return null;
                return new ValueSource(node.Params[i.src_node_prm].Value, node.Params[i.src_val_prm].Value);
            }
        }

        /// <summary>The unit descriptor a profile of this value reports now.</summary>
        public Unit Unit { get { ValueInfoRec i = Info(); return node.UnitOf(i.unit_prm, i.txt_nr); } }

        public string Name(int lang = Prh.Lang.English, bool longForm = false)
        {
            return node.Text(Info().txt_nr, lang, longForm);
        }

        public override string ToString()
        {
            int v, s;
            Read(out v, out s);
            return "Value " + Nr + " '" + Name().TrimEnd() + "' value=" + v + " status=" + s;
        }
    }

    /// <summary>A node's parameters or values by number; another number is
    /// ArgumentOutOfRangeException.</summary>
    public sealed class Table<T> : IReadOnlyList<T>
    {
        private readonly Func<int, T> make;
        private readonly string what;

        internal Table(Func<int, T> make, int count, string what) { this.make = make; Count = count; this.what = what; }

        public int Count { get; private set; }

        public T this[int nr] { get { return make(Args.Range(what + " number", nr, 0, Count - 1)); } }

        public IEnumerator<T> GetEnumerator()
        {
            for (int n = 0; n < Count; n++) yield return make(n);
        }

        IEnumerator IEnumerable.GetEnumerator() { return GetEnumerator(); }
    }

    /// <summary>One node: its own parameter array, edit record, values and
    /// texts, in unmanaged storage the object owns (Dispose frees it). Nodes
    /// are independent; use one from one thread at a time.</summary>
    public sealed class Node : IDisposable
    {
        public const int StorageSize = 4096;
        private const int StorageAlign = 16; // above every alignment prh_node has

        private IntPtr block;   // what AllocHGlobal gave
        private IntPtr buffer;  // the state of large tables, or zero
        private int bufferSize;
        // Held for the node's life: the library reads them on every call.
        private readonly Tables tables;
        // The VirtualBus it is on, guarded by that bus's lock.
        internal VirtualBus AttachedTo;
        private IntPtr storage; // the prh_node within it, aligned
        private readonly ResetDefaultHandler onReset;
        // Held for the node's life: the library keeps the function pointer
        // made from it, and a collected delegate would leave it dangling.
        private readonly ResetFn trampoline;
        private ExceptionDispatchInfo callbackError;
        private int inReceive;

        /// <summary>A node with the defaults: node 7, the build's passwords, no callback.</summary>
        public Node() : this(new NodeConfig()) { }

        /// <summary>A node on the tables, with the number and passwords their
        /// description gives (NodeConfig.For).</summary>
        public static Node On(Tables tables) { return new Node(NodeConfig.For(tables)); }

        public Node(NodeConfig config)
        {
            if (config == null) throw new ArgumentNullException("config");
            NodeConfigRec rec = config.ToRecord(); // checks before anything is allocated
            onReset = config.OnResetDefault;
            if (onReset != null)
            {
                trampoline = Reset;
                rec.on_reset_default = Marshal.GetFunctionPointerForDelegate(trampoline);
            }
            tables = config.Tables;
            int extra = tables != null ? tables.BufferSize : 0;
            if (extra > 0)
            {
                // Aligned for uint64_t: AllocHGlobal gives at least that.
                buffer = Marshal.AllocHGlobal(extra);
                bufferSize = extra;
                rec.buffer = buffer;
                rec.buffer_size = (UIntPtr)extra;
            }
            block = Marshal.AllocHGlobal(StorageSize + StorageAlign);
            int pad = (int)((StorageAlign - (block.ToInt64() & (StorageAlign - 1))) & (StorageAlign - 1));
            storage = IntPtr.Add(block, pad);
            Marshal.Copy(new byte[StorageSize], 0, storage, StorageSize);
            int rc = Native.prh_node_init_sized(storage, ref rec, (UIntPtr)Marshal.SizeOf(typeof(NodeConfigRec)));
            if (rc < 0)
            {
                Free();
                throw new PrhException(rc);
            }
            Params = new Table<Param>(n => new Param(this, n), ParamCount, "parameter");
            Values = new Table<Value>(n => new Value(this, n), ValueCount, "value");
        }

        ~Node() { Free(); }

        public void Dispose()
        {
            if (inReceive != 0) throw new InvalidOperationException("a node cannot be disposed from its own callback");
            Free();
            GC.SuppressFinalize(this);
        }

        private void Free()
        {
            if (block == IntPtr.Zero) return;
            Marshal.FreeHGlobal(block);
            block = IntPtr.Zero;
            storage = IntPtr.Zero;
            if (buffer != IntPtr.Zero) Marshal.FreeHGlobal(buffer);
            buffer = IntPtr.Zero;
        }

        internal IntPtr Ptr
        {
            get
            {
                if (storage == IntPtr.Zero) throw new ObjectDisposedException("Prh.Node");
                return storage;
            }
        }

        // The storage as bytes (then the buffer of large tables): a copy of it
        // is the node as it was.
        internal byte[] Snapshot()
        {
            var b = new byte[StorageSize + bufferSize];
            Marshal.Copy(Ptr, b, 0, StorageSize);
            if (bufferSize > 0) Marshal.Copy(buffer, b, StorageSize, bufferSize);
            return b;
        }

        private void Restore(byte[] b)
        {
            Marshal.Copy(b, 0, Ptr, StorageSize);
            if (bufferSize > 0) Marshal.Copy(b, StorageSize, buffer, bufferSize);
        }

        internal IntPtr StorageAddress { get { return Ptr; } }

        /// <summary>The tables this node answers from, null for the built-in ones.</summary>
        public Tables Tables { get { return tables; } }
        public int ParamCount { get { return tables != null ? tables.ParamCount : Library.ParamCount; } }
        public int ValueCount { get { return tables != null ? tables.ValueCount : Library.ValueCount; } }
        public int TextCount { get { return tables != null ? tables.TextCount : Library.TextCount; } }
        public int UnitCount { get { return tables != null ? tables.UnitCount : Library.UnitCount; } }

        public Table<Param> Params { get; private set; }
        public Table<Value> Values { get; private set; }

        // An exception cannot cross the native library: keep it, Receive puts
        // the node back as it was and throws it.
        private ushort Reset(IntPtr user, uint sender, uint prm)
        {
            try
            {
                return onReset((int)sender, (int)prm);
            }
            catch (Exception e)
            {
                callbackError = ExceptionDispatchInfo.Capture(e);
                return 0;
            }
        }

        /// <summary>Hands the node one received telegram (any code, any
        /// destination). Returns the reply to send, carrying the request's
        /// comment, timestamp and line, or null when there is none (stored,
        /// ignored, or not addressed to this node). A telegram shorter than its
        /// PayloadLen is refused with ArgumentException, as the tool refuses
        /// it; pad: true takes it with the missing bytes 0 (the tool's --pad).
        /// An exception of the reset callback leaves the node exactly as it was
        /// and is thrown from here.</summary>
        public Telegram? Receive(Telegram telegram, bool pad = false)
        {
            IntPtr p = Ptr;
            if (!pad && telegram.ShortBy > 0)
                throw new ArgumentException("short telegram: PayloadLen " + telegram.PayloadLen + " needs " +
                                            telegram.PayloadLen + " payload bytes, got " + (telegram.Length - 4) +
                                            " (pad: true fills them with 0)", "telegram");
            byte[] rx = telegram.CopyRecord(), tx = new byte[Telegram.Size];
            byte[] before = onReset != null ? Snapshot() : null;
            ExceptionDispatchInfo outer = callbackError;
            callbackError = null;
            int r;
            inReceive++;
            try
            {
                r = Native.prh_node_receive(p, rx, tx);
            }
            finally
            {
                inReceive--;
            }
            ExceptionDispatchInfo error = callbackError;
            callbackError = outer;
            if (error != null)
            {
                Restore(before);
                error.Throw();
            }
            PrhException.Check(r);
            GC.KeepAlive(this);
            if (r != 1) return null;
            return Telegram.FromRecord(tx, telegram.Comment, telegram.Timestamp, telegram.Line);
        }

        /// <summary>The 25 parameter words.</summary>
        public ushort[] Save()
        {
            var w = new ushort[ParamCount];
            PrhException.Check(Native.prh_node_save(Ptr, w));
            return w;
        }

        /// <summary>Replaces the parameter array with 25 words, as they are.</summary>
        public void Load(ushort[] words)
        {
            if (words == null) throw new ArgumentNullException("words");
            if (words.Length != ParamCount)
                throw new ArgumentException("a parameter array has " + ParamCount + " words, not " + words.Length, "words");
            PrhException.Check(Native.prh_node_load(Ptr, words));
        }

        /// <summary>This node's number now: the low three bits of parameter 0,
        /// the number DestMask is screened with and the sender of what it sends.</summary>
        public int NodeNumber { get { return PrhException.Check(Native.prh_node_number(Ptr)); } }

        /// <summary>The edit record, or null when no parameter is under edit.</summary>
        public EditState? Edit
        {
            get
            {
                EditStateRec e;
                PrhException.Check(Native.prh_node_edit(Ptr, out e));
                return e.prm_nr == Library.NoParam ? (EditState?)null : new EditState(e.prm_nr, e.editor_mask, e.pending);
            }
        }

        public void EndEdit() { PrhException.Check(Native.prh_node_end_edit(Ptr)); }

        /// <summary>Text nr (0..41) of this node as a reply carries it.</summary>
        public string Text(int nr, int lang = Prh.Lang.English, bool longForm = false)
        {
            Args.Range("nr", nr, 0, TextCount - 1);
            byte sel = Sel(lang, longForm);
            var buf = new byte[32];
            int n = PrhException.Check(Native.prh_node_text(Ptr, (uint)nr, sel, buf, (UIntPtr)buf.Length));
            return Library.WireText(buf, 0, n);
        }

        /// <summary>Unit descriptor nr (0..4) of this node, as SetValPfl leaves it.</summary>
        public Unit GetUnit(int nr) { return UnitAt(Args.Range("nr", nr, 0, UnitCount - 1)); }

        private Unit UnitAt(int nr)
        {
            if (nr < 0 || nr >= UnitCount) return new Unit(0, 0, 0, "     ");
            UnitInfoRec u;
            PrhException.Check(Native.prh_node_unit(Ptr, (uint)nr, out u));
            return new Unit(u.fmt, u.min, u.max, Library.WireText(u.text, 0, 5));
        }

        // The unit a profile reports: that of the text the unit parameter's
        // effective value names, or of the item's own name text.
        internal Unit UnitOf(int unitPrm, int txtNr)
        {
            if (unitPrm != Library.NoParam) txtNr = Params[unitPrm].Effective;
            if (txtNr < 0 || txtNr >= TextCount) return new Unit(0, 0, 0, "     ");
            if (tables != null) return UnitAt(tables.TextRecs[txtNr].unit);
            TextInfoRec t;
            PrhException.Check(Native.prh_text_describe((uint)txtNr, out t));
            return UnitAt(t.unit);
        }

        public override string ToString() { return "Prh.Node " + NodeNumber; }

        // ---- request builders: the sender is this node's number -------------

        private static byte Sel(int lang, bool longForm)
        {
            return (byte)(Args.Range("lang", lang, 0, 127) | (longForm ? 0x80 : 0));
        }

        private static byte B(string name, int v) { return (byte)Args.Range(name, v, 0, 0xFF); }
        private static ushort W(string name, int v) { return (ushort)Args.Range(name, v, 0, 0xFFFF); }
        private static short S(string name, int v) { return (short)Args.Range(name, v, -32768, 32767); }

        private static Telegram Built(int rc, byte[] tx)
        {
            PrhException.Check(rc);
            return Telegram.FromRecord(tx);
        }

        public Telegram ReqPrm(Nodes to, int prm, int lang = Prh.Lang.English, bool longForm = false)
        {
            var tx = new byte[Telegram.Size];
            return Built(Native.prh_node_build_req_prm(Ptr, to.Mask, B("prm", prm), Sel(lang, longForm), tx), tx);
        }

        public Telegram ReqPrmPfl(Nodes to, int prm, int lang = Prh.Lang.English, bool longForm = false)
        {
            var tx = new byte[Telegram.Size];
            return Built(Native.prh_node_build_req_prm_pfl(Ptr, to.Mask, B("prm", prm), Sel(lang, longForm), tx), tx);
        }

        public Telegram SetPrm(Nodes to, int prm, int value)
        {
            var tx = new byte[Telegram.Size];
            return Built(Native.prh_node_build_set_prm(Ptr, to.Mask, B("prm", prm), W("value", value), tx), tx);
        }

        public Telegram EdtPrm(Nodes to, int prm, int value)
        {
            var tx = new byte[Telegram.Size];
            return Built(Native.prh_node_build_edt_prm(Ptr, to.Mask, B("prm", prm), W("value", value), tx), tx);
        }

        public Telegram EdtDflt(Nodes to, int prm)
        {
            var tx = new byte[Telegram.Size];
            return Built(Native.prh_node_build_edt_dflt(Ptr, to.Mask, B("prm", prm), tx), tx);
        }

        public Telegram ReqRstDflt(Nodes to, int prm)
        {
            var tx = new byte[Telegram.Size];
            return Built(Native.prh_node_build_req_rst_dflt(Ptr, to.Mask, B("prm", prm), tx), tx);
        }

        /// <summary>group: 0, 2, 4 ... 14 (bits 1..3 of the group byte);
        /// andBelow: every lower group too.</summary>
        public Telegram SetDflt(Nodes to, int group, bool andBelow = false)
        {
            if (Args.Range("group", group, 0, 14) % 2 != 0)
                throw new ArgumentException("group must be even: bits 1..3 of the group byte", "group");
            var tx = new byte[Telegram.Size];
            return Built(Native.prh_node_build_set_dflt(Ptr, to.Mask, (byte)(group | (andBelow ? 0x10 : 0)), tx), tx);
        }

        public Telegram ReqVal(Nodes to, int val)
        {
            var tx = new byte[Telegram.Size];
            return Built(Native.prh_node_build_req_val(Ptr, to.Mask, B("val", val), tx), tx);
        }

        public Telegram ReqValPfl(Nodes to, int val, int lang = Prh.Lang.English, bool longForm = false)
        {
            var tx = new byte[Telegram.Size];
            return Built(Native.prh_node_build_req_val_pfl(Ptr, to.Mask, B("val", val), Sel(lang, longForm), tx), tx);
        }

        /// <summary>unit: at most 5 characters; name: at most 34; both
        /// Windows-1252, padded with blanks to the slot's width (5; 10 short or
        /// 24 long), since the receiver stores the whole slot.</summary>
        public Telegram SetValPfl(Nodes to, int val, int fmt, int min, int max, string unit, string name,
                                  int lang = Prh.Lang.English, bool longForm = false,
                                  BoundsOrder order = BoundsOrder.LowFirst)
        {
            if (order != BoundsOrder.LowFirst && order != BoundsOrder.HighFirst)
                throw new ArgumentOutOfRangeException("order", order, "LowFirst or HighFirst");
            byte v = B("val", val), f = B("fmt", fmt), sel = Sel(lang, longForm);
            short lo = S("min", min), hi = S("max", max);
            byte[] u = Terminated(Library.ToWire("unit", unit, 5)), n = Terminated(Library.ToWire("name", name, 34));
            var tx = new byte[Telegram.Size];
            return Built(Native.prh_node_build_set_val_pfl_ordered(Ptr, to.Mask, v, sel, f, lo, hi, u, n, (uint)order, tx), tx);
        }

        private static byte[] Terminated(byte[] raw)
        {
            var z = new byte[raw.Length + 1];
            Array.Copy(raw, z, raw.Length);
            return z;
        }

        public Telegram DatSetReq(Nodes to, int dataSet, int word)
        {
            var tx = new byte[Telegram.Size];
            return Built(Native.prh_node_build_dat_set_req(Ptr, to.Mask, B("dataSet", dataSet), W("word", word), tx), tx);
        }

        /// <summary>A data-set telegram to one node: 4 header bytes, at most 37 data bytes.</summary>
        public Telegram TxDatSet(int to, int dataSet, byte[] hdr, byte[] data)
        {
            Args.Range("to", to, 0, 7);
            byte ds = B("dataSet", dataSet);
            if (hdr == null) throw new ArgumentNullException("hdr");
            if (data == null) throw new ArgumentNullException("data");
            if (hdr.Length != 4) throw new ArgumentException("hdr must be 4 bytes, not " + hdr.Length, "hdr");
            if (data.Length > 37) throw new ArgumentException("data must be at most 37 bytes, not " + data.Length, "data");
            IntPtr p = Ptr;
            var tx = new byte[Telegram.Size];
            GCHandle pin = GCHandle.Alloc(data, GCHandleType.Pinned);
            try
            {
                var d = new DatSetDescrRec
                {
                    data = pin.AddrOfPinnedObject(), length = (ushort)data.Length,
                    hdr0 = hdr[0], hdr1 = hdr[1], hdr2 = hdr[2], hdr3 = hdr[3], destNode = (byte)to,
                };
                return Built(Native.prh_node_build_tx_dat_set(p, ds, ref d, tx), tx);
            }
            finally
            {
                pin.Free();
            }
        }
    }

    /// <summary>A node's tables refused: every problem, each with its JSON
    /// path, in the order and the words of `prh tables --check` (Problems);
    /// the message joins them with "; " (after "FILE: " from Tables.Load).</summary>
    public class DescriptionException : FormatException
    {
        public IList<string> Problems { get; private set; }

        public DescriptionException(IList<string> problems, string prefix = "")
            : base(prefix + string.Join("; ", problems))
        {
            Problems = new List<string>(problems).AsReadOnly();
        }
    }

    /// <summary>The tables of one node (parameters, values, texts, units and
    /// the roles) in unmanaged memory the library reads, made from the JSON
    /// description `prh tables --json` writes. What a reader of JSON sees
    /// wrong (a field missing, of a wrong type or range, unknown) is found
    /// here, with the tool's words and JSON paths; the records are then judged
    /// by the library (prh_tables_check_all), whose words those are. Tables
    /// the library's review finds fault with (Review()) are taken, as a node
    /// takes them, unless strict. Give them to new Node(tables) or
    /// NodeConfig.Tables; they must stay undisposed while a node uses them
    /// (the node holds them, so only an explicit Dispose can break that).</summary>
    public sealed class Tables : IDisposable
    {
        /// <summary>The most a description may hold, in bytes, as the tool's limit.</summary>
        public const int DescriptionLimit = 16 * 1024 * 1024;

        private IntPtr block; // the prh_tables record, then its four arrays
        private readonly TablesRec rec;
        internal readonly ParamDescrRec[] ParamRecs;
        internal readonly ValueDescrRec[] ValueRecs;
        internal readonly TextRec[] TextRecs;
        internal readonly UnitDescrRec[] UnitRecs;

        public int ParamCount { get { return ParamRecs.Length; } }
        public int ValueCount { get { return ValueRecs.Length; } }
        public int TextCount { get { return TextRecs.Length; } }
        public int UnitCount { get { return UnitRecs.Length; } }
        /// <summary>The parameter holding the node's number; its default is the node's number.</summary>
        public int NodeNumberPrm { get { return rec.nodeNumberPrm; } }
        /// <summary>The first of the four password parameters, Library.NoParam for none.</summary>
        public int FirstPasswordPrm { get { return rec.firstPasswordPrm; } }
        /// <summary>The default of parameter nr, as the description gives it.</summary>
        public int Default(int nr) { return ParamRecs[Args.Range("nr", nr, 0, ParamCount - 1)].dflt; }

        /// <summary>The tables of the description in the file at path. Every
        /// error names the file ("PATH: ..."); a file larger than
        /// DescriptionLimit is refused by its size.</summary>
        public static Tables Load(string path, bool strict = false)
        {
            if (path == null) throw new ArgumentNullException("path");
            if (path.Length == 0) throw new ArgumentException("path must name a file", "path");
            byte[] data;
            using (var f = new FileStream(path, FileMode.Open, FileAccess.Read))
            {
                if (f.CanSeek && f.Length > DescriptionLimit)
                    throw new FormatException(path + ": " + TooLarge);
                var ms = new MemoryStream();
                var buf = new byte[65536];
                int n;
                while ((n = f.Read(buf, 0, buf.Length)) > 0)
                {
                    ms.Write(buf, 0, n);
                    if (ms.Length > DescriptionLimit) throw new FormatException(path + ": " + TooLarge);
                }
                data = ms.ToArray();
            }
            try
            {
                return FromJson(data, strict);
            }
            catch (DescriptionException e)
            {
                throw new DescriptionException(e.Problems, path + ": ");
            }
            catch (FormatException e)
            {
                throw new FormatException(path + ": " + e.Message, e);
            }
        }

        private const string TooLarge = "the description is larger than 16 MiB (16777216 bytes)";

        /// <summary>The tables of a description's text in UTF-8 (a leading
        /// byte-order mark skipped). FormatException with the line and
        /// column of malformed JSON; DescriptionException for tables refused.</summary>
        public static Tables FromJson(byte[] utf8, bool strict = false)
        {
            if (utf8 == null) throw new ArgumentNullException("utf8");
            if (utf8.Length > DescriptionLimit) throw new FormatException(TooLarge);
            int skip = utf8.Length >= 3 && utf8[0] == 0xEF && utf8[1] == 0xBB && utf8[2] == 0xBF ? 3 : 0;
            string text;
            try
            {
                text = new UTF8Encoding(false, true).GetString(utf8, skip, utf8.Length - skip);
            }
            catch (DecoderFallbackException)
            {
                throw new FormatException("malformed JSON: ill-formed UTF-8");
            }
            return FromJson(text, strict);
        }

        /// <summary>The tables of a description's text.</summary>
        public static Tables FromJson(string text, bool strict = false)
        {
            if (text == null) throw new ArgumentNullException("text");
            if (text.StartsWith("\uFEFF", StringComparison.Ordinal)) text = text.Substring(1);
            return new Tables(Json.Parse(text), strict);
        }

        private static readonly string[] Roles = { "nodeNumberPrm", "broadcastMaskPrm", "blankTxtNr", "firstPasswordPrm" };
        private static readonly string[] Arrays = { "params", "values", "texts", "units" };
        private static readonly string[] ParamFields = { "ident", "txtNr", "min", "max", "dflt", "attrA", "attrB", "flags", "unitPrmNr" };
        private static readonly string[] ValueFields = { "ident", "txtNr", "attrA", "attrB", "srcNodePrmNr", "srcValPrmNr", "slot", "unitPrmNr" };
        private static readonly string[] TextFields = { "shortTxt", "longTxt", "numMeaning", "unit" };
        private static readonly string[] UnitFields = { "fmt", "min", "max", "unitTxt" };

        private Tables(object doc, bool strict)
        {
            var top = doc as Json.Obj;
            if (top == null) throw new DescriptionException(new[] { "the description is not a JSON object" });
            var problems = new List<string>();
            var r = new Reader(top, "", problems);
            var t = new TablesRec
            {
                nodeNumberPrm = (byte)r.Number("nodeNumberPrm", 0, 0xFF),
                broadcastMaskPrm = (byte)r.Number("broadcastMaskPrm", 0, 0xFF),
                blankTxtNr = (ushort)r.Number("blankTxtNr", 0, 0xFFFF),
                firstPasswordPrm = (byte)r.Number("firstPasswordPrm", 0, 0xFF),
            };
            ParamRecs = Entries(top, "params", Library.MaxParams, problems, (e, p) => new ParamDescrRec
            {
                ident = (ushort)e.Number("ident", 0, 0xFFFF), txtNr = (ushort)e.Number("txtNr", 0, 0xFFFF),
                min = (ushort)e.Number("min", 0, 0xFFFF), max = (ushort)e.Number("max", 0, 0xFFFF),
                dflt = (ushort)e.Number("dflt", 0, 0xFFFF), attrA = (byte)e.Number("attrA", 0, 0xFF),
                attrB = (byte)e.Number("attrB", 0, 0xFF), flags = (byte)e.Number("flags", 0, 0xFF),
                unitPrmNr = (byte)e.Number("unitPrmNr", 0, 0xFF),
            }, ParamFields);
            ValueRecs = Entries(top, "values", Library.MaxValues, problems, (e, p) => new ValueDescrRec
            {
                ident = (ushort)e.Number("ident", 0, 0xFFFF), txtNr = (ushort)e.Number("txtNr", 0, 0xFFFF),
                attrA = (byte)e.Number("attrA", 0, 0xFF), attrB = (byte)e.Number("attrB", 0, 0xFF),
                srcNodePrmNr = (byte)e.Number("srcNodePrmNr", 0, 0xFF),
                srcValPrmNr = (byte)e.Number("srcValPrmNr", 0, 0xFF), slot = (byte)e.Number("slot", 0, 0xFF),
                unitPrmNr = (byte)e.Number("unitPrmNr", 0, 0xFF),
            }, ValueFields);
            TextRecs = Entries(top, "texts", Library.MaxTexts, problems, (e, p) => new TextRec
            {
                shortTxt = e.Pair("shortTxt", 10), longTxt = e.Pair("longTxt", 24),
                numMeaning = (int)e.Number("numMeaning", int.MinValue, int.MaxValue),
                unit = (byte)e.Number("unit", 0, 0xFF),
            }, TextFields);
            UnitRecs = Entries(top, "units", Library.MaxUnits, problems, (e, p) => new UnitDescrRec
            {
                fmt = (byte)e.Number("fmt", 0, 0xFF), min = (short)e.Number("min", -32768, 32767),
                max = (short)e.Number("max", -32768, 32767), unitTxt = e.Text("unitTxt", 5, false),
            }, UnitFields);
            var known = new HashSet<string>(Roles);
            known.UnionWith(Arrays);
            foreach (string k in Reader.Sorted(top.Keys))
                if (!known.Contains(k)) problems.Add(k + ": no such field");
            if (problems.Count > 0) throw new DescriptionException(problems);
            t.paramCount = (ushort)ParamRecs.Length;
            t.valueCount = (ushort)ValueRecs.Length;
            t.textCount = (ushort)TextRecs.Length;
            t.unitCount = (ushort)UnitRecs.Length;
            rec = t;
            Place();
            List<string> found = Judge(true);
            if (found.Count == 0 && strict) found = Review();
            if (found.Count > 0)
            {
                Dispose();
                throw new DescriptionException(found);
            }
        }

        // The record and its arrays in one block of unmanaged memory.
        private void Place()
        {
            int head = Marshal.SizeOf(typeof(TablesRec));
            int sp = Marshal.SizeOf(typeof(ParamDescrRec)), sv = Marshal.SizeOf(typeof(ValueDescrRec));
            int st = Marshal.SizeOf(typeof(TextRec)), su = Marshal.SizeOf(typeof(UnitDescrRec));
            int op = Up(head), ov = Up(op + sp * ParamCount), ot = Up(ov + sv * ValueCount);
            int ou = Up(ot + st * TextCount), end = Up(ou + su * UnitCount);
            block = Marshal.AllocHGlobal(end);
            Marshal.Copy(new byte[end], 0, block, end);
            TablesRec t = rec;
            t.@params = ParamCount > 0 ? IntPtr.Add(block, op) : IntPtr.Zero;
            t.values = ValueCount > 0 ? IntPtr.Add(block, ov) : IntPtr.Zero;
            t.texts = TextCount > 0 ? IntPtr.Add(block, ot) : IntPtr.Zero;
            t.units = UnitCount > 0 ? IntPtr.Add(block, ou) : IntPtr.Zero;
            for (int i = 0; i < ParamCount; i++) Marshal.StructureToPtr(ParamRecs[i], IntPtr.Add(block, op + i * sp), false);
            for (int i = 0; i < ValueCount; i++) Marshal.StructureToPtr(ValueRecs[i], IntPtr.Add(block, ov + i * sv), false);
            for (int i = 0; i < TextCount; i++) Marshal.StructureToPtr(TextRecs[i], IntPtr.Add(block, ot + i * st), false);
            for (int i = 0; i < UnitCount; i++) Marshal.StructureToPtr(UnitRecs[i], IntPtr.Add(block, ou + i * su), false);
            Marshal.StructureToPtr(t, block, false);
        }

        private static int Up(int n) { return (n + 15) & ~15; }

        internal IntPtr Ptr
        {
            get
            {
                if (block == IntPtr.Zero) throw new ObjectDisposedException("Prh.Tables");
                return block;
            }
        }

        /// <summary>The bytes of state a node on these tables needs beyond a
        /// prh_node (prh_tables_buffer_size); a Node provides them itself.</summary>
        public int BufferSize { get { return (int)(ulong)Native.prh_tables_buffer_size(Ptr); } }

        /// <summary>What the library's review finds in these tables, each with
        /// its JSON path, in the words of `prh tables --check`; empty for
        /// tables whose fields agree with each other.</summary>
        public List<string> Review() { return Judge(false); }

        private List<string> Judge(bool check)
        {
            var found = new List<string>();
            ProblemFn fn = (user, message) => found.Add(Marshal.PtrToStringAnsi(message));
            if (check) Native.prh_tables_check_all(Ptr, fn, IntPtr.Zero);
            else Native.prh_tables_review(Ptr, fn, IntPtr.Zero);
            GC.KeepAlive(fn);
            return found;
        }

        ~Tables() { Free(); }

        /// <summary>Frees the records; a node made on them must be disposed first.</summary>
        public void Dispose()
        {
            Free();
            GC.SuppressFinalize(this);
        }

        private void Free()
        {
            if (block == IntPtr.Zero) return;
            Marshal.FreeHGlobal(block);
            block = IntPtr.Zero;
        }

        private static T[] Entries<T>(Json.Obj top, string name, int most, List<string> problems,
                                      Func<Reader, string, T> make, string[] fields)
        {
            object v;
            if (!top.TryGet(name, out v))
            {
                problems.Add(name + ": missing");
                return new T[0];
            }
            var items = v as List<object>;
            if (items == null)
            {
                problems.Add(name + ": not an array");
                return new T[0];
            }
            if (items.Count > most)
            {
                problems.Add(name + ": " + items.Count + " entries, at most " + most);
                return new T[0];
            }
            var recs = new T[items.Count];
            for (int i = 0; i < items.Count; i++)
            {
                string at = name + "[" + i + "]";
                var e = new Reader(items[i], at, problems);
                recs[i] = make(e, at);
                e.Finish(fields);
            }
            return recs;
        }

        // Reads the fields of one JSON object by the type of the record member
        // each fills, collecting the problems with their paths.
        private sealed class Reader
        {
            private readonly Json.Obj obj;
            private readonly string path;
            private readonly List<string> problems;

            internal Reader(object o, string path, List<string> problems)
            {
                obj = o as Json.Obj;
                this.path = path;
                this.problems = problems;
                if (obj == null) problems.Add(path + ": not an object");
            }

            private string At(string name) { return path.Length > 0 ? path + "." + name : name; }

            private bool Get(string name, out object v)
            {
                v = null;
                if (obj == null) return false;
                if (obj.TryGet(name, out v)) return true;
                problems.Add(At(name) + ": missing");
                return false;
            }

            internal long Number(string name, long lo, long hi)
            {
                object v;
                if (!Get(name, out v)) return 0;
                var n = v as Json.Number;
                if (n == null || !n.IsInteger || n.Value < lo || n.Value > hi)
                {
                    problems.Add(At(name) + ": a whole number " + lo + ".." + hi + " is needed");
                    return 0;
                }
                return n.Value;
            }

            private byte[] TextOf(object v, string at, int n, bool nul)
            {
                var res = new byte[nul ? n + 1 : n];
                var s = v as string;
                if (s == null)
                {
                    problems.Add(at + ": not a string");
                    return res;
                }
                byte[] b = Library.WireBytes(s);
                if (b == null)
                {
                    problems.Add(at + ": a character without a Windows-1252 byte");
                    return res;
                }
                if (b.Length != n)
                {
                    problems.Add(at + ": " + b.Length + " characters, " + n + " are needed");
                    return res;
                }
                Array.Copy(b, res, n);
                return res;
            }

            internal byte[] Text(string name, int n, bool nul)
            {
                object v;
                return Get(name, out v) ? TextOf(v, At(name), n, nul) : new byte[nul ? n + 1 : n];
            }

            // The English and the German column, each ending in its NUL.
            internal byte[] Pair(string name, int n)
            {
                var res = new byte[2 * (n + 1)];
                object v;
                if (!Get(name, out v)) return res;
                var list = v as List<object>;
                if (list == null || list.Count != 2)
                {
                    problems.Add(At(name) + ": an array of two texts (English, German) is needed");
                    return res;
                }
                for (int c = 0; c < 2; c++)
                    Array.Copy(TextOf(list[c], At(name) + "[" + c + "]", n, true), 0, res, c * (n + 1), n + 1);
                return res;
            }

            internal void Finish(string[] fields)
            {
                if (obj == null) return;
                var known = new HashSet<string>(fields);
                foreach (string k in Sorted(obj.Keys))
                    if (!known.Contains(k)) problems.Add(At(k) + ": no such field");
            }

            // The tool's order of unknown fields: by their UTF-8 bytes, which is
            // code point order.
            internal static List<string> Sorted(IEnumerable<string> keys)
            {
                var l = new List<string>(keys);
                l.Sort((a, b) => CodePoints(a, b));
                return l;
            }

            private static int CodePoints(string a, string b)
            {
                int i = 0, j = 0;
                while (i < a.Length && j < b.Length)
                {
                    int x = char.ConvertToUtf32(a, i), y = char.ConvertToUtf32(b, j);
                    if (x != y) return x < y ? -1 : 1;
                    i += char.IsSurrogatePair(a, i) ? 2 : 1;
                    j += char.IsSurrogatePair(b, j) ? 2 : 1;
                }
                return (a.Length - i).CompareTo(b.Length - j);
            }
        }
    }

    // A strict JSON reader for descriptions (RFC 8259): objects keep their keys
    // in order and refuse a key twice; numbers keep their text; malformed
    // input is a FormatException naming the line and column.
    internal static class Json
    {
        internal sealed class Obj
        {
            private readonly Dictionary<string, object> map = new Dictionary<string, object>();
            internal readonly Dictionary<string, int> At = new Dictionary<string, int>();
            private readonly List<string> keys = new List<string>();
            internal IEnumerable<string> Keys { get { return keys; } }
            internal bool TryGet(string k, out object v) { return map.TryGetValue(k, out v); }
            internal bool Add(string k, object v, int at)
            {
                if (map.ContainsKey(k)) return false;
                map[k] = v;
                At[k] = at;
                keys.Add(k);
                return true;
            }
        }

        internal sealed class Number
        {
            internal string Text;
            internal bool IsInteger;
            internal long Value;
        }

        private const int MostNesting = 64;

        internal static object Parse(string text)
        {
            int at = 0;
            var dup = new List<string>();
            object v = Value(text, ref at, 1, "", dup);
            Blanks(text, ref at);
            if (at < text.Length) throw Bad(text, at, "extra data after the value");
            if (dup.Count > 0) throw new FormatException(string.Join("; ", dup));
            return v;
        }

        private static FormatException Bad(string text, int at, string why)
        {
            return new FormatException("malformed JSON at " + Where(text, at) + ": " + why);
        }

        private static string Where(string text, int at)
        {
            int line = 1, col = 1;
            for (int i = 0; i < at && i < text.Length; i++)
            {
                if (text[i] == '\n') { line++; col = 1; }
                else col++;
            }
            return "line " + line + ", column " + col;
        }

        private static void Blanks(string t, ref int at)
        {
            while (at < t.Length && (t[at] == ' ' || t[at] == '\t' || t[at] == '\n' || t[at] == '\r')) at++;
        }

        private static object Value(string t, ref int at, int depth, string path, List<string> dup)
        {
            Blanks(t, ref at);
            if (at >= t.Length) throw Bad(t, at, "a value is expected");
            char c = t[at];
            if (c == '{' || c == '[')
            {
                if (depth > MostNesting) throw Bad(t, at, "nested deeper than " + MostNesting + " levels");
                at++;
                bool isObj = c == '{';
                var o = isObj ? new Obj() : null;
                var l = isObj ? null : new List<object>();
                Blanks(t, ref at);
                if (at < t.Length && t[at] == (isObj ? '}' : ']'))
                {
                    at++;
                    return isObj ? (object)o : l;
                }
                while (true)
                {
                    Blanks(t, ref at);
                    if (isObj)
                    {
                        if (at >= t.Length || t[at] != '"') throw Bad(t, at, "a key in double quotes is expected");
                        int keyAt = at;
                        string k = Str(t, ref at);
                        Blanks(t, ref at);
                        if (at >= t.Length || t[at] != ':') throw Bad(t, at, "':' is expected");
                        at++;
                        string p = path.Length > 0 ? path + "." + k : k;
                        object v = Value(t, ref at, depth + 1, p, dup);
                        if (!o.Add(k, v, keyAt))
                            dup.Add(p + ": duplicate key at " + Where(t, keyAt) + " (first at " + Where(t, o.At[k]) + ")");
                    }
                    else
                    {
                        l.Add(Value(t, ref at, depth + 1, path + "[" + l.Count + "]", dup));
                    }
                    Blanks(t, ref at);
                    if (at < t.Length && t[at] == ',') { at++; continue; }
                    if (at < t.Length && t[at] == (isObj ? '}' : ']')) { at++; return isObj ? (object)o : l; }
                    throw Bad(t, at, isObj ? "',' or '}' is expected" : "',' or ']' is expected");
                }
            }
            if (c == '"') return Str(t, ref at);
            foreach (var w in new[] { "true", "false", "null" })
                if (string.CompareOrdinal(t, at, w, 0, w.Length) == 0)
                {
                    at += w.Length;
                    return w == "null" ? null : (object)(w == "true");
                }
            if (c == '-' || (c >= '0' && c <= '9')) return Num(t, ref at, path);
            throw Bad(t, at, "a value is expected");
        }

        private static string Str(string t, ref int at)
        {
            int start = at++;
            var sb = new StringBuilder();
            while (true)
            {
                if (at >= t.Length) throw Bad(t, start, "a string without its closing quote");
                char c = t[at++];
                if (c == '"') return sb.ToString();
                if (c < 0x20) throw Bad(t, at - 1, "a control character in a string");
                if (c != '\\') { sb.Append(c); continue; }
                if (at >= t.Length) throw Bad(t, start, "a string without its closing quote");
                char e = t[at++];
                switch (e)
                {
                    case '"': case '\\': case '/': sb.Append(e); break;
                    case 'b': sb.Append('\b'); break;
                    case 'f': sb.Append('\f'); break;
                    case 'n': sb.Append('\n'); break;
                    case 'r': sb.Append('\r'); break;
                    case 't': sb.Append('\t'); break;
                    case 'u':
                        int u;
                        if (at + 4 > t.Length || !int.TryParse(t.Substring(at, 4), System.Globalization.NumberStyles.AllowHexSpecifier,
                                                               System.Globalization.CultureInfo.InvariantCulture, out u))
                            throw Bad(t, at - 2, "a \\u escape needs four hex digits");
                        sb.Append((char)u);
                        at += 4;
                        break;
                    default: throw Bad(t, at - 2, "an unknown escape '\\" + e + "'");
                }
            }
        }

        private static Number Num(string t, ref int at, string path)
        {
            int start = at;
            if (t[at] == '-') at++;
            if (at >= t.Length || t[at] < '0' || t[at] > '9') throw Bad(t, start, "a value is expected");
            if (t[at] == '0') at++;
            else while (at < t.Length && t[at] >= '0' && t[at] <= '9') at++;
            bool integer = true;
            if (at < t.Length && t[at] == '.')
            {
                integer = false;
                at++;
                int d = at;
                while (at < t.Length && t[at] >= '0' && t[at] <= '9') at++;
                if (at == d) throw Bad(t, at, "a digit is expected after '.'");
            }
            if (at < t.Length && (t[at] == 'e' || t[at] == 'E'))
            {
                integer = false;
                at++;
                if (at < t.Length && (t[at] == '+' || t[at] == '-')) at++;
                int d = at;
                while (at < t.Length && t[at] >= '0' && t[at] <= '9') at++;
                if (at == d) throw Bad(t, at, "a digit is expected in the exponent");
            }
            var n = new Number { Text = t.Substring(start, at - start) };
            long v;
            // A whole number beyond a long is out of every field's range: not one.
            if (integer && long.TryParse(n.Text, System.Globalization.NumberStyles.AllowLeadingSign,
                                         System.Globalization.CultureInfo.InvariantCulture, out v))
            {
                n.IsInteger = true;
                n.Value = v;
            }
            return n;
        }
    }

    /// <summary>A bus address as the tool reads it: "unix:PATH",
    /// "tcp:HOST:PORT", "HOST:PORT" (HOST may be empty: 127.0.0.1; an IPv6
    /// host in brackets; PORT 0..65535), or else a socket path.</summary>
    public sealed class BusAddress
    {
        public bool Tcp { get; private set; }
        public string Host { get; private set; }
        public int Port { get; private set; }
        public string Path { get; private set; }

        private const int SocketPathBytes = 108;

        public static BusAddress Parse(string address)
        {
            if (address == null) throw new ArgumentNullException("address");
            BusAddress a;
            string path;
            if (address.StartsWith("tcp:", StringComparison.Ordinal))
            {
                a = HostPort(address.Substring(4));
                if (a == null)
                    throw new ArgumentException("address '" + address + "' is no tcp:HOST:PORT address (PORT 0..65535)",
                                                "address");
                return a;
            }
            if (address.StartsWith("unix:", StringComparison.Ordinal)) path = address.Substring(5);
            else
            {
                a = HostPort(address);
                if (a != null) return a;
                path = address;
            }
            if (path.Length == 0) throw new ArgumentException("address '" + address + "': an empty socket path", "address");
            if (path.IndexOf('\0') >= 0)
                throw new ArgumentException("address '" + address + "': a socket path holds no NUL", "address");
            int size = Encoding.UTF8.GetByteCount(path);
            if (size >= SocketPathBytes)
                throw new ArgumentException("address '" + address + "': the socket path is " + size +
                                            " bytes, longer than " + (SocketPathBytes - 1), "address");
            return new BusAddress { Path = path, Host = "" };
        }

        private static BusAddress HostPort(string text)
        {
            int colon = text.LastIndexOf(':');
            if (colon < 0) return null;
            string host = text.Substring(0, colon), p = text.Substring(colon + 1);
            if (p.Length == 0 || p.Length > 5 || host.IndexOf('/') >= 0) return null;
            foreach (char c in p) if (c < '0' || c > '9') return null;
            int port = int.Parse(p, System.Globalization.CultureInfo.InvariantCulture);
            if (port > 65535) return null;
            if (host.Length >= 2 && host[0] == '[' && host[host.Length - 1] == ']') host = host.Substring(1, host.Length - 2);
            return new BusAddress { Tcp = true, Host = host.Length > 0 ? host : "127.0.0.1", Port = port, Path = "" };
        }

        public override string ToString()
        {
            if (!Tcp) return "unix:" + Path;
            return "tcp:" + (Host.IndexOf(':') >= 0 ? "[" + Host + "]" : Host) + ":" + Port;
        }

        /// <summary>The folder of this user's token files: "$XDG_RUNTIME_DIR/prh"
        /// when XDG_RUNTIME_DIR is an absolute path, else "/tmp/prh-UID"; on
        /// Windows "%LOCALAPPDATA%\prh" (null when it is not set).</summary>
        public static string TokenFolder()
        {
            if (Loader.FileName == "prh.dll")
            {
                string b = Environment.GetEnvironmentVariable("LOCALAPPDATA");
                return string.IsNullOrEmpty(b) ? null : System.IO.Path.Combine(b, "prh");
            }
            string run = Environment.GetEnvironmentVariable("XDG_RUNTIME_DIR");
            if (!string.IsNullOrEmpty(run) && run.StartsWith("/", StringComparison.Ordinal))
                return System.IO.Path.Combine(run, "prh");
            return "/tmp/prh-" + Posix.getuid();
        }

        /// <summary>The per-user token file a bus started without
        /// --token-file writes for this listener: "tcp-PORT.token" (on Windows
        /// "unix-HEX.token" for a socket path); null where no token is needed
        /// (a UNIX-domain socket on POSIX).</summary>
        public string TokenPath()
        {
            string name;
            if (Tcp) name = "tcp-" + Port + ".token";
            else if (Loader.FileName == "prh.dll")
            {
                ulong h = 0xCBF29CE484222325;
                foreach (byte x in Encoding.UTF8.GetBytes(System.IO.Path.GetFullPath(Path)))
                    h = unchecked((h ^ x) * 0x100000001B3);
                name = "unix-" + h.ToString("x16") + ".token";
            }
            else return null;
            string folder = TokenFolder();
            return folder == null ? null : System.IO.Path.Combine(folder, name);
        }

        internal bool NeedsToken { get { return Tcp || Loader.FileName == "prh.dll"; } }

        /// <summary>The token a client sends to this bus, in this order: token
        /// itself or the one in tokenFile; PRH_BUS_TOKEN; the per-user token
        /// file (TokenPath). Null when none is needed or none is found.</summary>
        public string FindToken(string token = null, string tokenFile = null)
        {
            if (token != null && tokenFile != null)
                throw new ArgumentException("token and tokenFile: give one of them, not both", "tokenFile");
            if (token != null) token = TokenText(token, "token", "token");
            else if (tokenFile != null) token = ReadToken(tokenFile, "tokenFile '" + tokenFile + "'", "tokenFile");
            if (!NeedsToken) return null;
            if (token != null) return token;
            string env = Environment.GetEnvironmentVariable("PRH_BUS_TOKEN");
            if (!string.IsNullOrEmpty(env) && env.Trim().Length > 0) return TokenText(env, "PRH_BUS_TOKEN", "PRH_BUS_TOKEN");
            string path = TokenPath();
            if (path == null || !File.Exists(path)) return null;
            try
            {
                return ReadToken(path, "the token file '" + path + "'", "path");
            }
            catch (IOException)
            {
                return null;
            }
            catch (UnauthorizedAccessException)
            {
                return null;
            }
        }

        private static string TokenText(string text, string where, string arg)
        {
            string t = text.Trim();
            bool ok = t.Length > 0;
            foreach (char c in t) if (c <= ' ' || c > '~') ok = false;
            if (!ok)
                throw new ArgumentException(where + " holds no token: one word of printable ASCII is needed " +
                                            "(a bus makes 64 hex digits)", arg);
            return t;
        }

        private static string ReadToken(string path, string where, string arg)
        {
            byte[] raw;
            using (var f = new FileStream(path, FileMode.Open, FileAccess.Read))
            {
                raw = new byte[Math.Min(4096, f.CanSeek ? (int)Math.Min(f.Length, 4096) : 4096)];
                int n = 0, k;
                while (n < raw.Length && (k = f.Read(raw, n, raw.Length - n)) > 0) n += k;
                Array.Resize(ref raw, n);
            }
            foreach (byte b in raw)
                if (b > 0x7F) throw new ArgumentException(where + " holds no token: it is not ASCII text", arg);
            return TokenText(Encoding.ASCII.GetString(raw), where, arg);
        }
    }

    internal static class Posix
    {
        [DllImport("libc", CallingConvention = CallingConvention.Cdecl)]
        internal static extern uint getuid();
    }

    // A UNIX-domain socket address (sockaddr_un), for a runtime without one.
    internal sealed class UnixEndPoint : EndPoint
    {
        private readonly string path;

        internal UnixEndPoint(string path) { this.path = path; }

        public override AddressFamily AddressFamily { get { return AddressFamily.Unix; } }

        public override SocketAddress Serialize()
        {
            byte[] p = Encoding.UTF8.GetBytes(path);
            var sa = new SocketAddress(AddressFamily.Unix, 2 + p.Length + 1);
            for (int i = 0; i < p.Length; i++) sa[2 + i] = p[i];
            sa[2 + p.Length] = 0;
            return sa;
        }

        public override EndPoint Create(SocketAddress sa)
        {
            var b = new List<byte>();
            for (int i = 2; i < sa.Size && sa[i] != 0; i++) b.Add(sa[i]);
            return new UnixEndPoint(Encoding.UTF8.GetString(b.ToArray()));
        }

        public override string ToString() { return "unix:" + path; }
    }

    /// <summary>A connection to a running `prh bus`, at an address as the
    /// tool reads it (BusAddress). A TCP bus (on Windows a UNIX-domain one
    /// too) needs its token: token itself, or tokenFile, else PRH_BUS_TOKEN,
    /// else the per-user token file the bus wrote (BusAddress.FindToken); it
    /// goes as the first line, then "@hello NAME" (name: 1..32 of
    /// A-Z a-z 0-9 . _ -; default "dotnet-PID"). The bus's "# welcome
    /// NUMBER NAME" gives Number and Name. Comment lines of the bus are kept
    /// in Notes. Dispose shuts the sending side, waits (at most the timeout)
    /// for "# end of input: N lines taken" (Taken) or the connection's end,
    /// then closes. Thread-safe: one lock guards the state; any thread may
    /// send, receive and request at once; a reply goes to the oldest
    /// request it matches, telegrams no request waits for stay for Receive,
    /// each handed to one caller.</summary>
    public sealed class Bus : IDisposable, IEnumerable<Telegram>
    {
        private readonly object gate = new object();
        private readonly object sendGate = new object();
        private readonly Socket socket;
        private readonly Thread reader;
        private readonly Queue<Telegram> kept = new Queue<Telegram>();
        private readonly List<Waiter> waiters = new List<Waiter>();
        private readonly List<string> notes = new List<string>();
        private readonly int timeoutMs;
        private readonly string noToken = "";
        private bool closed, ended, disposed, welcomed;
        private string last = "";
        private string name;
        private int? number;

        private sealed class Waiter
        {
            internal Telegram Request;
            internal Telegram? Reply;
        }

        public string Address { get; private set; }

        /// <summary>Connects. timeoutMs: what connecting and Dispose may take
        /// (-1: no limit).</summary>
        public Bus(string address, int timeoutMs = 5000, string name = null, string token = null, string tokenFile = null)
        {
            BusAddress a = BusAddress.Parse(address);
            if (timeoutMs < -1) throw new ArgumentOutOfRangeException("timeoutMs", timeoutMs, "milliseconds, -1 for no limit");
            this.name = name == null ? "dotnet-" + Process.GetCurrentProcess().Id : CheckName(name);
            string secret = a.FindToken(token, tokenFile);
            if (secret == null && a.NeedsToken)
                noToken = "; no token was found: token, tokenFile, PRH_BUS_TOKEN, " + a.TokenPath();
            this.timeoutMs = timeoutMs;
            Address = address;
            socket = a.Tcp ? new Socket(AddressFamily.InterNetwork == HostFamily(a.Host) ? AddressFamily.InterNetwork
                                                                                           : AddressFamily.InterNetworkV6,
                                        SocketType.Stream, ProtocolType.Tcp)
                           : new Socket(AddressFamily.Unix, SocketType.Stream, ProtocolType.Unspecified);
            try
            {
                EndPoint ep = a.Tcp ? (EndPoint)new IPEndPoint(Resolve(a.Host), a.Port) : new UnixEndPoint(a.Path);
                IAsyncResult c = socket.BeginConnect(ep, null, null);
                if (!c.AsyncWaitHandle.WaitOne(timeoutMs))
                    throw new TimeoutException("cannot connect to the bus at '" + address + "': no connection within " +
                                               timeoutMs + " ms");
                socket.EndConnect(c);
                if (a.Tcp) socket.NoDelay = true;
            }
            catch (SocketException e)
            {
                socket.Close();
                throw new IOException("cannot connect to the bus at '" + address + "': " + e.Message, e);
            }
            catch (Exception)
            {
                socket.Close();
                throw;
            }
            string first = (secret == null ? "" : "@token " + secret + "\n") + "@hello " + this.name + "\n";
            try
            {
                socket.Send(Encoding.ASCII.GetBytes(first));
            }
            catch (SocketException)
            {
                // Refused at once: receiving names the bus's reason.
            }
            reader = new Thread(Read) { IsBackground = true, Name = "prh bus reader" };
            reader.Start();
        }

        private static AddressFamily HostFamily(string host)
        {
            IPAddress ip;
            return IPAddress.TryParse(host, out ip) ? ip.AddressFamily : AddressFamily.InterNetwork;
        }

        private static IPAddress Resolve(string host)
        {
            IPAddress ip;
            if (IPAddress.TryParse(host, out ip)) return ip;
            foreach (IPAddress x in Dns.GetHostAddresses(host))
                if (x.AddressFamily == AddressFamily.InterNetwork) return x;
            throw new ArgumentException("address: no IPv4 address for '" + host + "'", "address");
        }

        /// <summary>A participant's name as the bus takes it, or ArgumentException.</summary>
        public static string CheckName(string name)
        {
            if (name == null) throw new ArgumentNullException("name");
            bool ok = name.Length >= 1 && name.Length <= 32;
            foreach (char c in name)
                if (!(c >= 'A' && c <= 'Z' || c >= 'a' && c <= 'z' || c >= '0' && c <= '9' || c == '.' || c == '_' || c == '-'))
                    ok = false;
            if (!ok) throw new ArgumentException("name must be 1..32 of A-Z a-z 0-9 . _ -, not '" + name + "'", "name");
            return name;
        }

        /// <summary>The connection's number (the bus's welcome), null when no
        /// welcome came within a second.</summary>
        public int? Number { get { Welcome(); lock (gate) return number; } }

        /// <summary>This participant's name: as the welcome says, else the one sent.</summary>
        public string Name { get { Welcome(); lock (gate) return name; } }

        /// <summary>The comment lines of the bus, without their '#'.</summary>
        public List<string> Notes { get { lock (gate) return new List<string>(notes); } }

        /// <summary>After Dispose: the lines the bus said it took, null when it did not say.</summary>
        public int? Taken { get; private set; }

        private void Welcome()
        {
            DateTime end = DateTime.UtcNow.AddSeconds(1);
            lock (gate)
                while (!welcomed && !closed)
                {
                    TimeSpan left = end - DateTime.UtcNow;
                    if (left <= TimeSpan.Zero) break;
                    Monitor.Wait(gate, left);
                }
        }

        private void Read()
        {
            var buf = new byte[65536];
            var line = new List<byte>();
            try
            {
                while (true)
                {
                    int n = socket.Receive(buf);
                    if (n <= 0) break;
                    for (int i = 0; i < n; i++)
                    {
                        if (buf[i] != (byte)'\n') { line.Add(buf[i]); continue; }
                        string text = Encoding.UTF8.GetString(line.ToArray()).TrimEnd('\r');
                        line.Clear();
                        lock (gate)
                        {
                            Take(text);
                            Monitor.PulseAll(gate);
                        }
                    }
                }
            }
            catch (SocketException)
            {
            }
            catch (ObjectDisposedException)
            {
            }
            lock (gate)
            {
                closed = true;
                Monitor.PulseAll(gate);
            }
        }

        private void Take(string line)
        {
            string text = line.Trim();
            if (text.Length == 0) return;
            last = text;
            if (text.StartsWith("#", StringComparison.Ordinal))
            {
                string note = text.Substring(1).Trim();
                notes.Add(note);
                string[] w = note.Split(' ');
                int nr;
                if (w.Length == 3 && w[0] == "welcome" && int.TryParse(w[1], out nr))
                {
                    number = nr;
                    name = w[2];
                    welcomed = true;
                }
                if (note.StartsWith("end of input:", StringComparison.Ordinal))
                {
                    ended = true;
                    int taken;
                    if (w.Length >= 4 && int.TryParse(w[3], out taken)) Taken = taken;
                }
                return;
            }
            Telegram t;
            try
            {
                t = Telegram.Parse(line);
            }
            catch (FormatException e)
            {
                notes.Add("a line from the bus not read: " + e.Message);
                return;
            }
            foreach (Waiter x in waiters)
                if (x.Reply == null && t.Answers(x.Request))
                {
                    x.Reply = t;
                    return;
                }
            kept.Enqueue(t);
        }

        private IOException Gone()
        {
            string why = last.StartsWith("# refused:", StringComparison.Ordinal) ? " (" + last.Substring(1).Trim() + noToken + ")" : "";
            return new IOException(Address + ": the bus closed the connection" + why);
        }

        private void Write(string line)
        {
            byte[] data = Encoding.UTF8.GetBytes(line + "\n");
            lock (sendGate)
            {
                if (disposed) throw new ObjectDisposedException("Prh.Bus");
                socket.Send(data);
            }
        }

        /// <summary>Sends one telegram; one short of its PayloadLen is refused.</summary>
        public void Send(Telegram telegram)
        {
            if (telegram.ShortBy > 0)
                throw new ArgumentException("short telegram: PayloadLen " + telegram.PayloadLen + " needs " +
                                            telegram.PayloadLen + " payload bytes, got " + (telegram.Length - 4), "telegram");
            Write(Telegram.HexOf(telegram.ToArray(), telegram.ToArray().Length));
        }

        /// <summary>Sends one directive line ("@node 7 write 3 291 5"), checked
        /// by the library's line parser.</summary>
        public void SendDirective(string line)
        {
            if (line == null) throw new ArgumentNullException("line");
            string l = line.TrimEnd('\r', '\n');
            if (l.IndexOfAny(new[] { '\r', '\n' }) >= 0) throw new ArgumentException("a directive is one line", "line");
            Line parsed;
            try
            {
                parsed = Line.Parse(l);
            }
            catch (FormatException e)
            {
                throw new ArgumentException(e.Message, "line", e);
            }
            if (parsed.Kind != LineKind.Directive || parsed.Name.Length == 0)
                throw new ArgumentException("a directive line starts with '@' and a name", "line");
            Write(l.Trim(' ', '\t'));
        }

        /// <summary>The next telegram delivered to this participant; null when
        /// none came within timeoutMs (-1: wait as long as it takes).
        /// IOException once the bus has closed the connection and nothing is left.</summary>
        public Telegram? Receive(int timeoutMs = -1)
        {
            if (timeoutMs < -1) throw new ArgumentOutOfRangeException("timeoutMs", timeoutMs, "milliseconds, -1 for no limit");
            DateTime end = DateTime.UtcNow.AddMilliseconds(timeoutMs < 0 ? 0 : timeoutMs);
            lock (gate)
                while (true)
                {
                    if (disposed) throw new ObjectDisposedException("Prh.Bus");
                    if (kept.Count > 0) return kept.Dequeue();
                    if (closed) throw Gone();
                    if (timeoutMs < 0) Monitor.Wait(gate);
                    else
                    {
                        TimeSpan left = end - DateTime.UtcNow;
                        if (left <= TimeSpan.Zero) return null;
                        Monitor.Wait(gate, left);
                    }
                }
        }

        /// <summary>Whether a node answers the telegram (its command's receipt
        /// in the library's command table): false for SetDflt, a BroadcastVal,
        /// a data set or a reply.</summary>
        public static bool ExpectsReply(Telegram request)
        {
            CommandInfoRec info;
            if (Native.prh_command_describe(request.CmdNode, out info) != 0) return false;
            return info.receipt == 2 || info.receipt == 3;
        }

        /// <summary>Sends a request and returns its reply (prh_reply_matches);
        /// TimeoutException when none comes within timeoutMs. A telegram no
        /// node answers (ExpectsReply) is sent and null returned at once.
        /// Other telegrams that arrive meanwhile stay for Receive.</summary>
        public Telegram? Request(Telegram request, int timeoutMs = 1000)
        {
            if (timeoutMs < 0) throw new ArgumentOutOfRangeException("timeoutMs", timeoutMs, "milliseconds, 0 or more");
            if (!ExpectsReply(request))
            {
                Send(request);
                return null;
            }
            var w = new Waiter { Request = request };
            lock (gate)
            {
                if (disposed) throw new ObjectDisposedException("Prh.Bus");
                waiters.Add(w);
            }
            try
            {
                Send(request);
                DateTime end = DateTime.UtcNow.AddMilliseconds(timeoutMs);
                lock (gate)
                    while (w.Reply == null)
                    {
                        if (disposed) throw new ObjectDisposedException("Prh.Bus");
                        if (closed) throw Gone();
                        TimeSpan left = end - DateTime.UtcNow;
                        if (left <= TimeSpan.Zero)
                            throw new TimeoutException("no reply to " + request.Hex + " within " + timeoutMs + " ms");
                        Monitor.Wait(gate, left);
                    }
                return w.Reply;
            }
            finally
            {
                lock (gate) waiters.Remove(w);
            }
        }

        /// <summary>Every telegram delivered, until the bus closes the connection.</summary>
        public IEnumerator<Telegram> GetEnumerator()
        {
            while (true)
            {
                Telegram? t;
                try
                {
                    t = Receive();
                }
                catch (IOException)
                {
                    yield break;
                }
                if (t == null) yield break;
                yield return t.Value;
            }
        }

        IEnumerator IEnumerable.GetEnumerator() { return GetEnumerator(); }

        /// <summary>Leaves the bus (see the class); a second call does nothing.</summary>
        public void Dispose()
        {
            lock (sendGate)
            {
                if (disposed) return;
                try
                {
                    socket.Shutdown(SocketShutdown.Send);
                }
                catch (SocketException)
                {
                }
            }
            DateTime end = DateTime.UtcNow.AddMilliseconds(timeoutMs < 0 ? 0 : timeoutMs);
            lock (gate)
                while (!ended && !closed)
                {
                    if (timeoutMs < 0)
                    {
                        Monitor.Wait(gate);
                        continue;
                    }
                    TimeSpan left = end - DateTime.UtcNow;
                    if (left <= TimeSpan.Zero) break;
                    Monitor.Wait(gate, left);
                }
            lock (sendGate)
                lock (gate)
                {
                    disposed = true;
                    Monitor.PulseAll(gate);
                }
            socket.Close();
            reader.Join(1000);
        }

        public override string ToString() { return "Prh.Bus " + Address; }
    }

    /// <summary>A bus in this process, with the delivery rules of `prh bus`:
    /// each telegram taken goes, stamped with the bus's time, to every other
    /// member in the order the bus takes it; the nodes attached answer
    /// after every copy is out, and their replies are taken the same way
    /// (so one node's reply reaches the other nodes and endpoints).
    /// Attach(node) puts a Node on it (one bus at a time; Detach takes it
    /// off), Connect(name) gives an endpoint with the API of Bus. queue: the
    /// deliveries waiting for one endpoint at most (more are dropped, noted
    /// in its Notes). Log: every telegram taken, with its sender.
    /// Thread-safe: one lock; the bus takes one telegram at a time, its nodes
    /// answering before the next is taken. A node whose reset callback throws
    /// is skipped for that telegram; the other replies are delivered, then
    /// the exception reaches the sender.</summary>
    public sealed class VirtualBus
    {
        private readonly object gate = new object();
        private readonly int limit;
        private readonly List<object> members = new List<object>(); // Node or VirtualBus.Endpoint
        private readonly Queue<KeyValuePair<Node, Telegram>> work = new Queue<KeyValuePair<Node, Telegram>>();
        private readonly List<KeyValuePair<string, Telegram>> log = new List<KeyValuePair<string, Telegram>>();
        private int connections;
        private bool running;

        public VirtualBus(int queue = 1024)
        {
            limit = Args.Range("queue", queue, 1, int.MaxValue);
        }

        /// <summary>Every telegram taken, oldest first: the sender (an
        /// endpoint's name, or "nodeN") and the telegram with its timestamp.</summary>
        public List<KeyValuePair<string, Telegram>> Log { get { lock (gate) return new List<KeyValuePair<string, Telegram>>(log); } }

        public Node Attach(Node node)
        {
            if (node == null) throw new ArgumentNullException("node");
            lock (gate)
            {
                if (node.AttachedTo == this) throw new ArgumentException("this node is on this bus already", "node");
                if (node.AttachedTo != null)
                    throw new ArgumentException("this node is on another bus already: a node is on one bus at a time " +
                                                "(Detach it there first)", "node");
                node.AttachedTo = this;
                members.Add(node);
            }
            return node;
        }

        public Node Detach(Node node)
        {
            if (node == null) throw new ArgumentNullException("node");
            lock (gate)
            {
                if (node.AttachedTo != this) throw new ArgumentException("this node is not on this bus", "node");
                node.AttachedTo = null;
                members.Remove(node);
            }
            return node;
        }

        /// <summary>A new participant. name: as Bus takes it (a name in use
        /// gets a suffix "-2", "-3", ...); null: its number.</summary>
        public Endpoint Connect(string name = null)
        {
            if (name != null) Bus.CheckName(name);
            lock (gate)
            {
                int number = ++connections;
                var taken = new HashSet<string>();
                foreach (object m in members)
                {
                    var e = m as Endpoint;
                    if (e != null) taken.Add(e.Name);
                }
                string chosen = name ?? number.ToString(System.Globalization.CultureInfo.InvariantCulture);
                for (int k = 2; taken.Contains(chosen); k++) chosen = name + "-" + k;
                var ep = new Endpoint(this, chosen, number);
                members.Add(ep);
                return ep;
            }
        }

        private static string Now()
        {
            long us = (DateTime.UtcNow - new DateTime(1970, 1, 1, 0, 0, 0, DateTimeKind.Utc)).Ticks / 10;
            return (us / 1000000) + "." + (us % 1000000).ToString("D6");
        }

        private void Take(object sender, Telegram t)
        {
            lock (gate)
            {
                string stamp = Now();
                var e = sender as Endpoint;
                string who = e != null ? e.Name : "node" + ((Node)sender).NodeNumber;
                var stamped = new Telegram(t.ToArray(), "", stamp);
                log.Add(new KeyValuePair<string, Telegram>(who, stamped));
                foreach (object m in members.ToArray())
                {
                    if (m == sender) continue;
                    var to = m as Endpoint;
                    if (to != null) to.Deliver(stamped, limit);
                    else work.Enqueue(new KeyValuePair<Node, Telegram>((Node)m, stamped));
                }
                if (running) return;
                running = true;
                Exception error = null;
                try
                {
                    while (work.Count > 0)
                    {
                        KeyValuePair<Node, Telegram> w = work.Dequeue();
                        if (!members.Contains(w.Key)) continue;
                        Telegram? reply;
                        try
                        {
                            reply = w.Key.Receive(w.Value, pad: true);
                        }
                        catch (Exception x)
                        {
                            if (error == null) error = x;
                            continue;
                        }
                        if (reply.HasValue) Take(w.Key, reply.Value);
                    }
                }
                finally
                {
                    running = false;
                }
                if (error != null) ExceptionDispatchInfo.Capture(error).Throw();
            }
        }

        private void Leave(Endpoint e)
        {
            lock (gate) members.Remove(e);
        }

        /// <summary>A participant of a VirtualBus, with the API of Bus.
        /// Nothing arrives while its one thread waits, so Receive returns null
        /// at once when nothing is queued and Request throws TimeoutException
        /// when the reply is not on the bus already (a node attached answers
        /// within Send). For one thread at a time; give each its own Connect().</summary>
        public sealed class Endpoint : IDisposable, IEnumerable<Telegram>
        {
            private readonly VirtualBus bus;
            private readonly Queue<Telegram> queue = new Queue<Telegram>();
            private readonly Queue<Telegram> kept = new Queue<Telegram>();
            private readonly List<string> notes = new List<string>();
            private bool open = true;

            internal Endpoint(VirtualBus bus, string name, int number)
            {
                this.bus = bus;
                Name = name;
                Number = number;
            }

            public string Name { get; private set; }
            public int Number { get; private set; }
            /// <summary>Deliveries lost because the queue was full.</summary>
            public int Dropped { get; private set; }
            public List<string> Notes { get { lock (bus.gate) return new List<string>(notes); } }

            internal void Deliver(Telegram t, int most)
            {
                if (queue.Count >= most)
                {
                    Dropped++;
                    notes.Add("bus: a delivery dropped, the queue was full (" + Dropped + " in all)");
                    return;
                }
                queue.Enqueue(t);
            }

            private void Open()
            {
                if (!open) throw new ObjectDisposedException("Prh.VirtualBus.Endpoint");
            }

            /// <summary>Sends one telegram; one short of its PayloadLen is refused.</summary>
            public void Send(Telegram telegram)
            {
                if (telegram.ShortBy > 0)
                    throw new ArgumentException("short telegram: PayloadLen " + telegram.PayloadLen + " needs " +
                                                telegram.PayloadLen + " payload bytes, got " + (telegram.Length - 4), "telegram");
                Open();
                bus.Take(this, telegram);
            }

            /// <summary>The next telegram delivered, null when none is queued
            /// (timeoutMs is taken as Bus takes it: nothing arrives meanwhile).</summary>
            public Telegram? Receive(int timeoutMs = -1)
            {
                if (timeoutMs < -1) throw new ArgumentOutOfRangeException("timeoutMs", timeoutMs, "milliseconds, -1 for no limit");
                Open();
                lock (bus.gate)
                {
                    if (kept.Count > 0) return kept.Dequeue();
                    return queue.Count > 0 ? queue.Dequeue() : (Telegram?)null;
                }
            }

            /// <summary>Sends a request and returns its reply
            /// (prh_reply_matches); TimeoutException when none is on the bus.
            /// A telegram no node answers is sent and null returned. Others
            /// that arrived stay for Receive.</summary>
            public Telegram? Request(Telegram request, int timeoutMs = 1000)
            {
                if (timeoutMs < 0) throw new ArgumentOutOfRangeException("timeoutMs", timeoutMs, "milliseconds, 0 or more");
                Open();
                Send(request);
                if (!Bus.ExpectsReply(request)) return null;
                lock (bus.gate)
                {
                    var others = new List<Telegram>();
                    Telegram? found = null;
                    while (queue.Count > 0)
                    {
                        Telegram t = queue.Dequeue();
                        if (found == null && t.Answers(request)) found = t;
                        else others.Add(t);
                    }
                    foreach (Telegram t in others) kept.Enqueue(t);
                    if (found == null) throw new TimeoutException("no reply to " + request.Hex + " within " + timeoutMs + " ms");
                    return found;
                }
            }

            /// <summary>What is queued, then the end.</summary>
            public IEnumerator<Telegram> GetEnumerator()
            {
                Telegram? t;
                while ((t = Receive(0)) != null) yield return t.Value;
            }

            IEnumerator IEnumerable.GetEnumerator() { return GetEnumerator(); }

            /// <summary>Leaves the bus; what was queued is dropped.</summary>
            public void Dispose()
            {
                if (!open) return;
                open = false;
                bus.Leave(this);
                lock (bus.gate)
                {
                    queue.Clear();
                    kept.Clear();
                }
            }

            public override string ToString() { return "Prh.VirtualBus.Endpoint " + Name; }
        }
    }

    internal static class Args
    {
        // A number within [lo, hi], or ArgumentOutOfRangeException naming it.
        internal static int Range(string name, int value, int lo, int hi)
        {
            if (value < lo || value > hi)
                throw new ArgumentOutOfRangeException(name, value, name + " must be from " + lo + " to " + hi);
            return value;
        }
    }

    internal static class Numbers
    {
        // The tool's number spelling: decimal (leading zeros allowed) or 0x hex.
        internal static bool TryParse(string text, out int value)
        {
            value = 0;
            string t = text.Trim();
            bool hex = t.StartsWith("0x", StringComparison.OrdinalIgnoreCase);
            if (hex) t = t.Substring(2);
            if (t.Length == 0 || t.Length > 8) return false;
            foreach (char c in t)
            {
                int d = c >= '0' && c <= '9' ? c - '0'
                      : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
                if (d < 0) return false;
                value = value * (hex ? 16 : 10) + d;
            }
            return true;
        }
    }

    // ---- The C records, in the header's order (tests compare them with the
    // C compiler's layout) ----------------------------------------------------

    [UnmanagedFunctionPointer(CallingConvention.Winapi)]
    internal delegate void ProblemFn(IntPtr user, IntPtr message);

    [StructLayout(LayoutKind.Sequential)]
    internal struct ParamDescrRec
    {
        public ushort ident, txtNr, min, max, dflt;
        public byte attrA, attrB, flags, unitPrmNr;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct ValueDescrRec
    {
        public ushort ident, txtNr;
        public byte attrA, attrB, srcNodePrmNr, srcValPrmNr, slot, unitPrmNr;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct TextRec
    {
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 22)] public byte[] shortTxt; // [2][11]
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 50)] public byte[] longTxt;  // [2][25]
        public int numMeaning;
        public byte unit;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct UnitDescrRec
    {
        public byte fmt;
        public short min, max;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 5)] public byte[] unitTxt;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct TablesRec
    {
        public IntPtr @params;
        public ushort paramCount;
        public IntPtr values;
        public ushort valueCount;
        public IntPtr texts;
        public ushort textCount;
        public IntPtr units;
        public ushort unitCount;
        public byte nodeNumberPrm, broadcastMaskPrm;
        public ushort blankTxtNr;
        public byte firstPasswordPrm;
    }

    [UnmanagedFunctionPointer(CallingConvention.Winapi)]
    internal delegate ushort ResetFn(IntPtr user, uint node, uint prm);

    [StructLayout(LayoutKind.Sequential)]
    internal struct NodeConfigRec
    {
        public ushort password0, password1, password2, password3; // passwords[4]
        public IntPtr on_reset_default;
        public IntPtr user;
        // From 1.1 on: passed with this record's size, so the library reads and
        // writes no member it lacks.
        public byte node_number;
        public byte accept_all;
        public IntPtr tables;
        public IntPtr buffer;
        public UIntPtr buffer_size;

        internal static NodeConfigRec Defaults()
        {
            var rec = new NodeConfigRec();
            Native.prh_node_config_default_sized(ref rec, (UIntPtr)Marshal.SizeOf(typeof(NodeConfigRec)));
            return rec;
        }
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct ParamStateRec
    {
        public ushort value, effective, magnitude;
        public byte under_edit;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct EditStateRec
    {
        public byte prm_nr, editor_mask;
        public ushort pending;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct ParamInfoRec
    {
        public ushort ident, txt_nr, min, max, dflt;
        public byte attr_a, attr_b, flags, unit_prm, group;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct ValueInfoRec
    {
        public ushort ident, txt_nr;
        public byte attr_a, attr_b, src_node_prm, src_val_prm, slot, unit_prm;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct TextInfoRec
    {
        public int num_meaning;
        public byte unit;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct UnitInfoRec
    {
        public byte fmt;
        public short min, max;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 6)] public byte[] text;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct CommandInfoRec
    {
        public IntPtr name; // static C string: never freed by the marshaller
        public byte code, receipt, reply_code, min_payload;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct DatSetDescrRec
    {
        public IntPtr data;
        public ushort length;
        public byte hdr0, hdr1, hdr2, hdr3; // hdr[4]
        public byte destNode;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct FieldRec
    {
        public IntPtr name;
        public int value;
        public byte kind, present, offset, len;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct LineSpanRec
    {
        public UIntPtr offset, len;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct LineRec
    {
        public const int MaxArgs = 8, MessageSize = 192;
        public const byte Error = 3;
        public ulong ts_seconds;
        public uint ts_micros;
        public byte has_timestamp, has_comment, kind, error;
        public UIntPtr column, message_len;
        public LineSpanRec timestamp, comment, name;
        public uint arg_count;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = MaxArgs)] public LineSpanRec[] args;
        public uint length;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = Telegram.Size)] public byte[] tg;
    }

    // The typed views are left opaque (the binding reads the field list); the
    // union is sized and aligned as the C compiler lays it out.
    [StructLayout(LayoutKind.Sequential, Size = 22)]
    internal struct ViewsRec
    {
        public ushort align;
    }

    [StructLayout(LayoutKind.Sequential)]
    internal struct DecodedRec
    {
        public const int MaxFields = 16;
        public byte byte0, dest_mask, payload_len, code, sender;
        public IntPtr command;
        public uint field_count;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = MaxFields)] public FieldRec[] fields;
        public ViewsRec @as;
    }

    // Where the native library was looked for, said when it is not found:
    // the runtime's own DllNotFoundException names only "prh".
    internal static class Loader
    {
        internal static string FileName
        {
            get
            {
                if (Path.DirectorySeparatorChar == '\\') return "prh.dll";
                return File.Exists("/usr/lib/libSystem.dylib") ? "libprh.dylib" : "libprh.so";
            }
        }

        internal static DllNotFoundException Missing(DllNotFoundException e)
        {
            string file = FileName, here = AssemblyFolder(), asm = AssemblyName();
            bool windows = file == "prh.dll", mac = file == "libprh.dylib";
            string pathVar = windows ? "PATH" : mac ? "DYLD_LIBRARY_PATH" : "LD_LIBRARY_PATH";
            string paths = Environment.GetEnvironmentVariable(pathVar);
            var sb = new StringBuilder();
            sb.Append("prh: cannot load the native library ").Append(file).Append(" (the ")
              .Append(Environment.Is64BitProcess ? "64" : "32").Append("-bit build, as this process is). Looked in: ");
            sb.Append(here.Length > 0 ? "the assembly's folder " + here : "the assembly's folder");
            string config = here.Length > 0 ? Path.Combine(here, asm + ".config") : "";
            if (config.Length > 0 && File.Exists(config)) sb.Append(", the dllmap of ").Append(config);
            sb.Append(", ").Append(pathVar).Append(string.IsNullOrEmpty(paths) ? " (unset)" : "=" + paths);
            sb.Append(windows ? ", the system folders" : ", the system's library folders (ld.so.cache, /usr/lib)");
            sb.Append(". Put ").Append(file).Append(" beside ").Append(asm).Append(", add its folder to ").Append(pathVar);
            if (!windows)
                sb.Append(", or name it in ").Append(asm).Append(".config beside ").Append(asm)
                  .Append(": <configuration><dllmap dll=\"prh\" target=\"/path/to/")
                  .Append(file).Append("\"/></configuration>");
            sb.Append(". (").Append(e.Message).Append(')');
            return new DllNotFoundException(sb.ToString(), e);
        }

        private static string AssemblyName()
        {
            try
            {
                string loc = typeof(Loader).Assembly.Location;
                return string.IsNullOrEmpty(loc) ? "Prh.dll" : Path.GetFileName(loc);
            }
            catch (Exception)
            {
                return "Prh.dll";
            }
        }

        private static string AssemblyFolder()
        {
            try
            {
                string loc = typeof(Loader).Assembly.Location;
                return string.IsNullOrEmpty(loc) ? "" : Path.GetDirectoryName(Path.GetFullPath(loc));
            }
            catch (Exception)
            {
                return "";
            }
        }
    }

    internal static class Native
    {
        // prh.dll on Windows, libprh.so elsewhere.
        private const string Lib = "prh";
        private const CallingConvention Call = CallingConvention.Winapi;

        [DllImport(Lib, EntryPoint = "prh_tables_check_all", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_tables_check_all_(IntPtr tables, ProblemFn fn, IntPtr user);
        internal static int prh_tables_check_all(IntPtr tables, ProblemFn fn, IntPtr user)
        {
            try { return prh_tables_check_all_(tables, fn, user); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_tables_review", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_tables_review_(IntPtr tables, ProblemFn fn, IntPtr user);
        internal static int prh_tables_review(IntPtr tables, ProblemFn fn, IntPtr user)
        {
            try { return prh_tables_review_(tables, fn, user); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_tables_buffer_size", CallingConvention = Call, ExactSpelling = true)]
        private static extern UIntPtr prh_tables_buffer_size_(IntPtr tables);
        internal static UIntPtr prh_tables_buffer_size(IntPtr tables)
        {
            try { return prh_tables_buffer_size_(tables); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_strerror", CallingConvention = Call, ExactSpelling = true)]
        private static extern IntPtr prh_strerror_(int err);
        internal static IntPtr prh_strerror(int err)
        {
            try { return prh_strerror_(err); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_config_default_sized", CallingConvention = Call, ExactSpelling = true)]
        private static extern void prh_node_config_default_sized_(ref NodeConfigRec cfg, UIntPtr size);
        internal static void prh_node_config_default_sized(ref NodeConfigRec cfg, UIntPtr size)
        {
            try { prh_node_config_default_sized_(ref cfg, size); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_init_sized", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_init_sized_(IntPtr node, ref NodeConfigRec cfg, UIntPtr size);
        internal static int prh_node_init_sized(IntPtr node, ref NodeConfigRec cfg, UIntPtr size)
        {
            try { return prh_node_init_sized_(node, ref cfg, size); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_number", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_number_(IntPtr node);
        internal static int prh_node_number(IntPtr node)
        {
            try { return prh_node_number_(node); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_receive", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_receive_(IntPtr node, [In] byte[] rx, [Out] byte[] tx);
        internal static int prh_node_receive(IntPtr node, [In] byte[] rx, [Out] byte[] tx)
        {
            try { return prh_node_receive_(node, rx, tx); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_save", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_save_(IntPtr node, [Out] ushort[] words);
        internal static int prh_node_save(IntPtr node, [Out] ushort[] words)
        {
            try { return prh_node_save_(node, words); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_load", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_load_(IntPtr node, [In] ushort[] words);
        internal static int prh_node_load(IntPtr node, [In] ushort[] words)
        {
            try { return prh_node_load_(node, words); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_param", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_param_(IntPtr node, uint prmNr, out ParamStateRec st);
        internal static int prh_node_param(IntPtr node, uint prmNr, out ParamStateRec st)
        {
            try { return prh_node_param_(node, prmNr, out st); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_edit", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_edit_(IntPtr node, out EditStateRec st);
        internal static int prh_node_edit(IntPtr node, out EditStateRec st)
        {
            try { return prh_node_edit_(node, out st); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_end_edit", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_end_edit_(IntPtr node);
        internal static int prh_node_end_edit(IntPtr node)
        {
            try { return prh_node_end_edit_(node); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_value_write", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_value_write_(IntPtr node, uint valNr, ushort value, byte status);
        internal static int prh_node_value_write(IntPtr node, uint valNr, ushort value, byte status)
        {
            try { return prh_node_value_write_(node, valNr, value, status); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_value_read", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_value_read_(IntPtr node, uint valNr, out ushort value, out byte status);
        internal static int prh_node_value_read(IntPtr node, uint valNr, out ushort value, out byte status)
        {
            try { return prh_node_value_read_(node, valNr, out value, out status); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_value_broadcast", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_value_broadcast_(IntPtr node, uint valNr, [Out] byte[] tx);
        internal static int prh_node_value_broadcast(IntPtr node, uint valNr, [Out] byte[] tx)
        {
            try { return prh_node_value_broadcast_(node, valNr, tx); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_build_set_prm", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_build_set_prm_(IntPtr node, byte to, byte prm, ushort value, [Out] byte[] tx);
        internal static int prh_node_build_set_prm(IntPtr node, byte to, byte prm, ushort value, [Out] byte[] tx)
        {
            try { return prh_node_build_set_prm_(node, to, prm, value, tx); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_build_set_dflt", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_build_set_dflt_(IntPtr node, byte to, byte group, [Out] byte[] tx);
        internal static int prh_node_build_set_dflt(IntPtr node, byte to, byte group, [Out] byte[] tx)
        {
            try { return prh_node_build_set_dflt_(node, to, group, tx); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_build_req_val", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_build_req_val_(IntPtr node, byte to, byte val, [Out] byte[] tx);
        internal static int prh_node_build_req_val(IntPtr node, byte to, byte val, [Out] byte[] tx)
        {
            try { return prh_node_build_req_val_(node, to, val, tx); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_build_dat_set_req", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_build_dat_set_req_(IntPtr node, byte to, byte dataSet, ushort word, [Out] byte[] tx);
        internal static int prh_node_build_dat_set_req(IntPtr node, byte to, byte dataSet, ushort word, [Out] byte[] tx)
        {
            try { return prh_node_build_dat_set_req_(node, to, dataSet, word, tx); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_build_req_val_pfl", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_build_req_val_pfl_(IntPtr node, byte to, byte val, byte sel, [Out] byte[] tx);
        internal static int prh_node_build_req_val_pfl(IntPtr node, byte to, byte val, byte sel, [Out] byte[] tx)
        {
            try { return prh_node_build_req_val_pfl_(node, to, val, sel, tx); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_build_req_prm", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_build_req_prm_(IntPtr node, byte to, byte prm, byte sel, [Out] byte[] tx);
        internal static int prh_node_build_req_prm(IntPtr node, byte to, byte prm, byte sel, [Out] byte[] tx)
        {
            try { return prh_node_build_req_prm_(node, to, prm, sel, tx); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_build_req_prm_pfl", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_build_req_prm_pfl_(IntPtr node, byte to, byte prm, byte sel, [Out] byte[] tx);
        internal static int prh_node_build_req_prm_pfl(IntPtr node, byte to, byte prm, byte sel, [Out] byte[] tx)
        {
            try { return prh_node_build_req_prm_pfl_(node, to, prm, sel, tx); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_build_req_rst_dflt", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_build_req_rst_dflt_(IntPtr node, byte to, byte prm, [Out] byte[] tx);
        internal static int prh_node_build_req_rst_dflt(IntPtr node, byte to, byte prm, [Out] byte[] tx)
        {
            try { return prh_node_build_req_rst_dflt_(node, to, prm, tx); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_build_edt_prm", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_build_edt_prm_(IntPtr node, byte to, byte prm, ushort value, [Out] byte[] tx);
        internal static int prh_node_build_edt_prm(IntPtr node, byte to, byte prm, ushort value, [Out] byte[] tx)
        {
            try { return prh_node_build_edt_prm_(node, to, prm, value, tx); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_build_edt_dflt", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_build_edt_dflt_(IntPtr node, byte to, byte prm, [Out] byte[] tx);
        internal static int prh_node_build_edt_dflt(IntPtr node, byte to, byte prm, [Out] byte[] tx)
        {
            try { return prh_node_build_edt_dflt_(node, to, prm, tx); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_build_set_val_pfl_ordered", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_build_set_val_pfl_ordered_(IntPtr node, byte to, byte val, byte sel, byte fmt,
                                                                      short min, short max, [In] byte[] unitTxt,
                                                                      [In] byte[] name, uint boundsOrder, [Out] byte[] tx);
        internal static int prh_node_build_set_val_pfl_ordered(IntPtr node, byte to, byte val, byte sel, byte fmt,
                                                                      short min, short max, [In] byte[] unitTxt,
                                                                      [In] byte[] name, uint boundsOrder, [Out] byte[] tx)
        {
            try { return prh_node_build_set_val_pfl_ordered_(node, to, val, sel, fmt, min, max, unitTxt, name, boundsOrder, tx); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_build_tx_dat_set", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_build_tx_dat_set_(IntPtr node, byte dataSet, ref DatSetDescrRec ds, [Out] byte[] tx);
        internal static int prh_node_build_tx_dat_set(IntPtr node, byte dataSet, ref DatSetDescrRec ds, [Out] byte[] tx)
        {
            try { return prh_node_build_tx_dat_set_(node, dataSet, ref ds, tx); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_param_describe", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_param_describe_(IntPtr node, uint prmNr, out ParamInfoRec info);
        internal static int prh_node_param_describe(IntPtr node, uint prmNr, out ParamInfoRec info)
        {
            try { return prh_node_param_describe_(node, prmNr, out info); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_value_describe", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_value_describe_(uint valNr, out ValueInfoRec info);
        internal static int prh_value_describe(uint valNr, out ValueInfoRec info)
        {
            try { return prh_value_describe_(valNr, out info); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_text_describe", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_text_describe_(uint txtNr, out TextInfoRec info);
        internal static int prh_text_describe(uint txtNr, out TextInfoRec info)
        {
            try { return prh_text_describe_(txtNr, out info); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_text", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_text_(IntPtr node, uint txtNr, byte txtSel, [Out] byte[] text, UIntPtr size);
        internal static int prh_node_text(IntPtr node, uint txtNr, byte txtSel, [Out] byte[] text, UIntPtr size)
        {
            try { return prh_node_text_(node, txtNr, txtSel, text, size); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_node_unit", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_node_unit_(IntPtr node, uint unitNr, out UnitInfoRec info);
        internal static int prh_node_unit(IntPtr node, uint unitNr, out UnitInfoRec info)
        {
            try { return prh_node_unit_(node, unitNr, out info); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_text_language", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_text_language_(byte txtSel);
        internal static int prh_text_language(byte txtSel)
        {
            try { return prh_text_language_(txtSel); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_command_describe", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_command_describe_(uint code, out CommandInfoRec info);
        internal static int prh_command_describe(uint code, out CommandInfoRec info)
        {
            try { return prh_command_describe_(code, out info); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_command_by_name", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_command_by_name_([In] byte[] name, UIntPtr len);
        internal static int prh_command_by_name([In] byte[] name, UIntPtr len)
        {
            try { return prh_command_by_name_(name, len); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_decode", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_decode_([In] byte[] t, uint length, out DecodedRec d);
        internal static int prh_decode([In] byte[] t, uint length, out DecodedRec d)
        {
            try { return prh_decode_(t, length, out d); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_text_utf8", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_text_utf8_([In] byte[] text, uint len, [Out] byte[] utf8, UIntPtr size);
        internal static int prh_text_utf8([In] byte[] text, uint len, [Out] byte[] utf8, UIntPtr size)
        {
            try { return prh_text_utf8_(text, len, utf8, size); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_reply_matches", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_reply_matches_([In] byte[] request, [In] byte[] reply);
        internal static int prh_reply_matches([In] byte[] request, [In] byte[] reply)
        {
            try { return prh_reply_matches_(request, reply); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_line_format", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_line_format_([In] byte[] t, uint length, [Out] byte[] text, UIntPtr size);
        internal static int prh_line_format([In] byte[] t, uint length, [Out] byte[] text, UIntPtr size)
        {
            try { return prh_line_format_(t, length, text, size); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
        [DllImport(Lib, EntryPoint = "prh_line_parse", CallingConvention = Call, ExactSpelling = true)]
        private static extern int prh_line_parse_([In] byte[] text, UIntPtr len, out LineRec line,
                                                  [Out] byte[] message, UIntPtr size);
        internal static int prh_line_parse([In] byte[] text, UIntPtr len, out LineRec line,
                                                  [Out] byte[] message, UIntPtr size)
        {
            try { return prh_line_parse_(text, len, out line, message, size); }
            catch (DllNotFoundException e) { throw Loader.Missing(e); }
        }
    }
}
