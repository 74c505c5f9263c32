// The catalogue's writable part as it stands when the library loads.
#ifndef PRH_TEXTS_CATALOGUE_H
#define PRH_TEXTS_CATALOGUE_H

#include "texts/texts.h"

namespace prh {

// Per text: the short pair (English, German) and the long pair, each slot
// ending in its NUL. Short texts are 10 characters, long texts 24. The
// non-ASCII letters are single Windows-1252 bytes, written as escapes so that
// the source encoding cannot turn them into two.
// clang-format off
inline constexpr TxtState kShippedTxt = {
    {
    /*  0 */ {"English   " "\0" "English   ",
             "English                 " "\0" "English                 "},
    /*  1 */ {"Deutsch   " "\0" "Deutsch   ",
             "Deutsch                 " "\0" "Deutsch                 "},
    /*  2 */ {"          " "\0" "          ",
             "                        " "\0" "                        "},
    /*  3 */ {"no        " "\0" "nein      ",
             "no                      " "\0" "nein                    "},
    /*  4 */ {"yes       " "\0" "ja        ",
             "yes                     " "\0" "ja                      "},
    /*  5 */ {"manually  " "\0" "manuell   ",
             "manually triggered      " "\0" "manuell gesteuert       "},
    /*  6 */ {"      50ms" "\0" "      50ms",
             "                   50 ms" "\0" "                   50 ms"},
    /*  7 */ {"     200ms" "\0" "     200ms",
             "                  200 ms" "\0" "                  200 ms"},
    /*  8 */ {"     500ms" "\0" "     500ms",
             "                  500 ms" "\0" "                  500 ms"},
    /*  9 */ {"        1s" "\0" "        1s",
             "                     1 s" "\0" "                     1 s"},
    /* 10 */ {"        2s" "\0" "        2s",
             "                     2 s" "\0" "                     2 s"},
    /* 11 */ {"       raw" "\0" "       roh",
             "                     raw" "\0" "                     roh"},
    /* 12 */ {"    ***.*%" "\0" "    ***.*%",
             "                  ***.*%" "\0" "                  ***.*%"},
    /* 13 */ {"   ***.**%" "\0" "   ***.**%",
             "                 ***.**%" "\0" "                 ***.**%"},
    /* 14 */ {"PC User If" "\0" "PC-Anwend.",
             "User Interface          " "\0" "Benutzeroberfl" "\xE4" "che     " "\0"},
    /* 15 */ {"Value Sim " "\0" "Simulator ",
             "Value Simulator         " "\0" "Messwert-Simulator      "},
    /* 16 */ {"Node Nr.  " "\0" "Knoten-Nr.",
             "Node Number             " "\0" "Knoten-Nummer           "},
    /* 17 */ {"Language  " "\0" "Sprache   ",
             "Language                " "\0" "Sprache                 "},
    /* 18 */ {"Confirm?  " "\0" "Bestaetig?",
             "Confirm changes?        " "\0" "\xC4" "nderungen best" "\xE4" "tigen?" "\0" "\0"},
    /* 19 */ {"PW Adjust " "\0" "PW Justage",
             "Password Adjust Mode    " "\0" "Passwort Justage-Modus  "},
    /* 20 */ {"PW Setup  " "\0" "PW Setup  ",
             "Password Setup Mode     " "\0" "Passwort Setup-Modus    "},
    /* 21 */ {"PW Calibr." "\0" "PW Kalibr.",
             "Password Calibrat. Mode " "\0" "Passwort Kalibr.-Modus  "},
    /* 22 */ {"PW System " "\0" "PW System ",
             "Password System Mode    " "\0" "Passwort System-Modus   "},
    /* 23 */ {"USB COM # " "\0" "USB COM # ",
             "USB COM Port Number     " "\0" "USB COM Port-Nummer     "},
    /* 24 */ {"FTDI XEWB#" "\0" "FTDI XEWB#",
             "FTDI Ser. No. XEWBxxxx  " "\0" "FTDI Ser.-Nr. XEWBxxxx  "},
    /* 25 */ {"Val Sim ST" "\0" "Sim Autom.",
             "Value Simulator Clocked " "\0" "Messwert-Sim. getaktet  "},
    /* 26 */ {"Clk Period" "\0" "T-Periode ",
             "Clock Period            " "\0" "Takt-Periode            "},
    /* 27 */ {"Unit      " "\0" "Einheit   ",
             "Physical Unit           " "\0" "Physikalische Einheit   "},
    /* 28 */ {"Overrange " "\0" "Uebersteu.",
             "Overrange Threshold >=  " "\0" "\xDC" "bersteuerung ab >=    " "\0"},
    /* 29 */ {"Underrange" "\0" "Untersteu.",
             "Underrange Threshold <= " "\0" "Untersteuerung ab <=    "},
    /* 30 */ {"Overflow  " "\0" "Ueberlauf ",
             "Overflow Threshold >=   " "\0" "\xDC" "berlauf ab >=         " "\0"},
    /* 31 */ {"Underflow " "\0" "Unterlauf ",
             "Underflow Threshold <=  " "\0" "Unterlauf ab <=         "},
    /* 32 */ {"ValSigTst " "\0" "Signaltest",
             "Value Signaling Test    " "\0" "Messwert-Signal-Test    "},
    /* 33 */ {"          " "\0" "          ",
             "                        " "\0" "                        "},
    /* 34 */ {"TVK-415   " "\0" "TVK-415   ",
             "Power Supply TVK-415    " "\0" "Stromversorgung TVK-415 "},
    /* 35 */ {"extern M12" "\0" "extern M12",
             "external, M12 connected " "\0" "extern, M12 angesteckt  "},
    /* 36 */ {"from PC   " "\0" "ueber PC  ",
             "PC, M12 not connected   " "\0" "PC, M12 nicht angesteckt"},
    /* 37 */ {"Advd.Text?" "\0" "Langtexte?",
             "Advanced Text Format?   " "\0" "Langtexte anzeigen?     "},
    /* 38 */ {"SW Version" "\0" "SW-Version",
             "SW Version              " "\0" "SW-Version              "},
    /* 39 */ {"RDX V01.07" "\0" "RDX V01.07",
             "RDX V01.07              " "\0" "RDX V01.07              "},
    /* 40 */ {"V01.004" "\0" "\0" "\0" "\0" "V01.004" "\0" "\0" "\0",
             "V01.004              " "\0" "\0" "\0" "\0" "V01.004              " "\0" "\0" "\0"},
    /* 41 */ {"DLL V01.01" "\0" "DLL V01.01",
             "DLL V01.01              " "\0" "DLL V01.01              "},
    },
    {
        {0x00, 0, 0, {' ', ' ', ' ', ' ', ' '}},
        {0x41, -500, 2000, {' ', ' ', ' ', ' ', '%'}},
        {0xB2, -5000, 20000, {' ', ' ', ' ', ' ', '%'}},
        {0x02, -400, 3200, {' ', ' ', ' ', 'm', 'A'}},
        {0x80, -13536, 0, {'P', 'C', ' ', ' ', ' '}},
    }};
// clang-format on

}  // namespace prh

#endif
