// The front-end pages the race raises, the in-race keys and the in-race
// menu. The race draws no menus: it writes a page name into the engine link
// table (table 3) of the front-end data set, posts a front-end event and,
// while the page is up, polls the page's answer cell every frame.
//
//   RaiseEngineMenu(slot);   // the menu button: paused until the answer
//   InRaceMenu();            // every frame while MenuOpen is set
#pragma once
#include <cstdint>

// Engine link cells (table 3: row, column).
constexpr int kEngineLinkTable = 3;
constexpr int kEnginePageRow = 1, kEnginePageColumn = 2;
constexpr int kMenuAnswerRow = 2, kMenuAnswerColumn = 1;
constexpr int kLostSlotRow = 8;
constexpr int kDefaultPortRow = 6;
constexpr int kTrainingLapsRow = 1, kTrainingLapsColumn = 4;

// Seconds without input while the in-race menu is open (attract mode after 5).
extern float MenuIdleTime;
// The rear-view mirror is switched on (action 10). It is the options' own
// mirror cell, so the options page sets it and the race's toggle is kept.
extern bool& MirrorOn;

void RaiseBadDisc();
void RaiseLostPort(int slot);
void RaiseLostDefaultPort();
void RaiseEngineMenu(int slot);
void RaiseTimeOut();
void RaiseQuitRace();

// Typed-key handling (the window's character of this frame); false when a
// cheat sequence took the key.
bool RaceKeys();
void RaceButtons();
void InRaceMenu();
// The letter of the speech samples' language: table 121, row 1, column 1.
char SpeechLanguageLetter();
