// The built-in catalogue: 42 text records and 5 unit descriptors, and the
// writable copy a node starts with.
#ifndef PRH_TEXTS_CATALOGUE_H
#define PRH_TEXTS_CATALOGUE_H

#include "texts/texts.h"

namespace prh {

// Per text: the short pair (English, German) and the long pair, each slot
// ending in its NUL. Short texts are 10 characters, long texts 24. The
// non-ASCII letters are single Windows-1252 bytes, written as escapes so that
// the source encoding cannot turn them into two.
// clang-format off
inline constexpr prh_text_rec TxtTbl[kTxtCount] = {
    /*  0 */ {{"English   ", "English   "},
             {"English                 ", "English                 "},
             0, 0},  /* option of parameter 10 */
    /*  1 */ {{"Deutsch   ", "Deutsch   "},
             {"Deutsch                 ", "Deutsch                 "},
             1, 0},  /* option of parameter 10 */
    /*  2 */ {{"          ", "          "},
             {"                        ", "                        "},
             0, 0},  /* name of parameters 1, 2, 4, 5, 6, 7, 22 */
    /*  3 */ {{"no        ", "nein      "},
             {"no                      ", "nein                    "},
             0, 0},  /* option of parameters 11, 24 */
    /*  4 */ {{"yes       ", "ja        "},
             {"yes                     ", "ja                      "},
             1, 0},  /* option of parameters 11, 24 */
    /*  5 */ {{"manually  ", "manuell   "},
             {"manually triggered      ", "manuell gesteuert       "},
             0, 0},  /* option of parameter 12 */
    /*  6 */ {{"      50ms", "      50ms"},
             {"                   50 ms", "                   50 ms"},
             50, 0},  /* option of parameter 12 */
    /*  7 */ {{"     200ms", "     200ms"},
             {"                  200 ms", "                  200 ms"},
             200, 0},  /* option of parameter 12 */
    /*  8 */ {{"     500ms", "     500ms"},
             {"                  500 ms", "                  500 ms"},
             500, 0},  /* option of parameter 12 */
    /*  9 */ {{"        1s", "        1s"},
             {"                     1 s", "                     1 s"},
             1000, 0},  /* option of parameter 12 */
    /* 10 */ {{"        2s", "        2s"},
             {"                     2 s", "                     2 s"},
             2000, 0},  /* option of parameter 12 */
    /* 11 */ {{"       raw", "       roh"},
             {"                     raw", "                     roh"},
             0, 0},  /* option of parameter 13 */
    /* 12 */ {{"    ***.*%", "    ***.*%"},
             {"                  ***.*%", "                  ***.*%"},
             0, 1},  /* option of parameter 13 */
    /* 13 */ {{"   ***.**%", "   ***.**%"},
             {"                 ***.**%", "                 ***.**%"},
             0, 2},  /* option of parameter 13 */
    /* 14 */ {{"PC User If", "PC-Anwend."},
             {"User Interface          ", "Benutzeroberfl" "\xE4" "che     " "\0"},
             0, 4},  /* name of value 0 */
    /* 15 */ {{"Value Sim ", "Simulator "},
             {"Value Simulator         ", "Messwert-Simulator      "},
             0, 1},  /* name of value 2 */
    /* 16 */ {{"Node Nr.  ", "Knoten-Nr."},
             {"Node Number             ", "Knoten-Nummer           "},
             0, 0},  /* name of parameter 0 */
    /* 17 */ {{"Language  ", "Sprache   "},
             {"Language                ", "Sprache                 "},
             0, 0},  /* name of parameter 10 */
    /* 18 */ {{"Confirm?  ", "Bestaetig?"},
             {"Confirm changes?        ", "\xC4" "nderungen best" "\xE4" "tigen?" "\0" "\0"},
             0, 0},  /* name of parameter 11 */
    /* 19 */ {{"PW Adjust ", "PW Justage"},
             {"Password Adjust Mode    ", "Passwort Justage-Modus  "},
             0, 0},  /* name of parameter 18 */
    /* 20 */ {{"PW Setup  ", "PW Setup  "},
             {"Password Setup Mode     ", "Passwort Setup-Modus    "},
             0, 0},  /* name of parameter 19 */
    /* 21 */ {{"PW Calibr.", "PW Kalibr."},
             {"Password Calibrat. Mode ", "Passwort Kalibr.-Modus  "},
             0, 0},  /* name of parameter 20 */
    /* 22 */ {{"PW System ", "PW System "},
             {"Password System Mode    ", "Passwort System-Modus   "},
             0, 0},  /* name of parameter 21 */
    /* 23 */ {{"USB COM # ", "USB COM # "},
             {"USB COM Port Number     ", "USB COM Port-Nummer     "},
             0, 0},  /* name of parameter 8 */
    /* 24 */ {{"FTDI XEWB#", "FTDI XEWB#"},
             {"FTDI Ser. No. XEWBxxxx  ", "FTDI Ser.-Nr. XEWBxxxx  "},
             0, 0},  /* name of parameter 9 */
    /* 25 */ {{"Val Sim ST", "Sim Autom."},
             {"Value Simulator Clocked ", "Messwert-Sim. getaktet  "},
             0, 0},  /* name of value 1 */
    /* 26 */ {{"Clk Period", "T-Periode "},
             {"Clock Period            ", "Takt-Periode            "},
             0, 0},  /* name of parameter 12 */
    /* 27 */ {{"Unit      ", "Einheit   "},
             {"Physical Unit           ", "Physikalische Einheit   "},
             0, 0},  /* name of parameter 13 */
    /* 28 */ {{"Overrange ", "Uebersteu."},
             {"Overrange Threshold >=  ", "\xDC" "bersteuerung ab >=    " "\0"},
             0, 0},  /* name of parameter 14 */
    /* 29 */ {{"Underrange", "Untersteu."},
             {"Underrange Threshold <= ", "Untersteuerung ab <=    "},
             0, 0},  /* name of parameter 15 */
    /* 30 */ {{"Overflow  ", "Ueberlauf "},
             {"Overflow Threshold >=   ", "\xDC" "berlauf ab >=         " "\0"},
             0, 0},  /* name of parameter 16 */
    /* 31 */ {{"Underflow ", "Unterlauf "},
             {"Underflow Threshold <=  ", "Unterlauf ab <=         "},
             0, 0},  /* name of parameter 17 */
    /* 32 */ {{"ValSigTst ", "Signaltest"},
             {"Value Signaling Test    ", "Messwert-Signal-Test    "},
             0, 3},  /* name of value 3 */
    /* 33 */ {{"          ", "          "},
             {"                        ", "                        "},
             0, 3},  /* — */
    /* 34 */ {{"TVK-415   ", "TVK-415   "},
             {"Power Supply TVK-415    ", "Stromversorgung TVK-415 "},
             0, 0},  /* name of parameter 23 */
    /* 35 */ {{"extern M12", "extern M12"},
             {"external, M12 connected ", "extern, M12 angesteckt  "},
             0, 0},  /* option of parameter 23 */
    /* 36 */ {{"from PC   ", "ueber PC  "},
             {"PC, M12 not connected   ", "PC, M12 nicht angesteckt"},
             1, 0},  /* option of parameter 23 */
    /* 37 */ {{"Advd.Text?", "Langtexte?"},
             {"Advanced Text Format?   ", "Langtexte anzeigen?     "},
             0, 0},  /* name of parameter 24 */
    /* 38 */ {{"SW Version", "SW-Version"},
             {"SW Version              ", "SW-Version              "},
             0, 0},  /* name of parameter 3 */
    /* 39 */ {{"RDX V01.07", "RDX V01.07"},
             {"RDX V01.07              ", "RDX V01.07              "},
             107, 0},  /* option of parameter 3 */
    /* 40 */ {{"V01.004" "\0" "\0" "\0", "V01.004" "\0" "\0" "\0"},
             {"V01.004              " "\0" "\0" "\0", "V01.004              " "\0" "\0" "\0"},
             107, 0},  /* option of parameter 3 */
    /* 41 */ {{"DLL V01.01", "DLL V01.01"},
             {"DLL V01.01              ", "DLL V01.01              "},
             107, 0},  /* option of parameter 3 */
};

// The unit descriptors as shipped.
inline constexpr UnitDescr kUnitTbl[kUnitCount] = {
        {0x00, 0, 0, {' ', ' ', ' ', ' ', ' '}},
        {0x41, -500, 2000, {' ', ' ', ' ', ' ', '%'}},
        {0xB2, -5000, 20000, {' ', ' ', ' ', ' ', '%'}},
        {0x02, -400, 3200, {' ', ' ', ' ', 'm', 'A'}},
        {0x80, -13536, 0, {'P', 'C', ' ', ' ', ' '}},
};
// clang-format on

// A node's writable copy of a catalogue as it loads: each record's slots
// (the first bytes of a text record are laid out as TxtSlots) and every unit.
constexpr TxtSlots SlotsOf(const prh_text_rec &r) {
  TxtSlots s{};
  for (unsigned c = 0; c < 2; ++c) {
    for (unsigned k = 0; k < 11; ++k) s.shortTxt[c * 11 + k] = r.shortTxt[c][k];
    for (unsigned k = 0; k < 25; ++k) s.longTxt[c * 25 + k] = r.longTxt[c][k];
  }
  return s;
}
constexpr TxtState MakeShippedTxt() {
  TxtState t{};
  for (unsigned n = 0; n < kTxtCount; ++n) t.slots[n] = SlotsOf(TxtTbl[n]);
  for (unsigned u = 0; u < kUnitCount; ++u) t.units[u] = kUnitTbl[u];
  return t;
}
inline constexpr TxtState kShippedTxt = MakeShippedTxt();

// The built-in catalogue alone, as a node's tables name it.
inline constexpr prh_tables kBuiltinTxtTables = {
    nullptr, 0, nullptr, 0, TxtTbl, kTxtCount, kUnitTbl, kUnitCount, 0, 0, kBlankTxtNr, 0};

// The catalogue of the built-in node, for code that holds its TxtState.
inline const TxtRec *FindTxt(unsigned t) { return FindTxt(kBuiltinTxtTables, t); }
inline uint16_t NumMeaning(uint16_t t) { return NumMeaning(kBuiltinTxtTables, t); }
inline const UnitDescr &TxtUnit(const TxtState &txt, uint16_t t) {
  return TxtUnit(kBuiltinTxtTables, txt.units, t);
}
inline UnitDescr *TxtUnitMut(TxtState &txt, uint16_t t) {
  return TxtUnitMut(kBuiltinTxtTables, txt.units, t);
}
inline uint8_t PrHPutTxt(const TxtState &txt, uint16_t t, uint8_t txtSel, Telegram &tx,
                         uint8_t sizePos, uint8_t txtPos) {
  return PrHPutTxt(kBuiltinTxtTables, txt.slots, t, txtSel, tx, sizePos, txtPos);
}

}  // namespace prh

#endif
