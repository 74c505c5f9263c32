// A host of node 7 in a dozen lines: every telegram line read from standard
// input goes to the node, and each reply is written as a telegram line.
//   mcs -r:Prh.dll Host.cs      or      mcs Host.cs Prh.cs
//   echo '00 80 02 93 0A 00' | mono Host.exe
using System;
using Prh;

static class Host
{
    static void Main()
    {
        var config = new NodeConfig { NodeNumber = 7, OnResetDefault = (sender, prm) => 0 };
        using (var node = new Node(config))
        {
            string line;
            while ((line = Console.ReadLine()) != null)
            {
                if (line.Split('#')[0].Trim().Length == 0) continue; // blank or comment
                Telegram? reply = node.Receive(Telegram.Parse(line));
                if (reply != null) Console.WriteLine(reply.Value);
            }
        }
    }
}
