// The sample front end as its authors write it: the project text of
// "FrontEnd\runtime.mnu" with a few macros (see MenuTemplate.h). Every text a
// player reads comes from the data set's text table by number (table 201
// shows it, table 200 holds it in German and English), so this file stays
// plain ASCII and the language switch only changes the standard text column.
//
// Cells the pages use (table:column:row), besides the game's own tables:
//   202:1:1  save name (edit field)          202:1:2  memory device of the saves
//   202:1:4  selected save (row of 110)      202:1:5  its name, by reference
//   202:1:8  number of saves                 202:1:9  number of songs
//   202:1:10 track name, by reference        202:1:11 track number, by reference
//   202:1:12 selected rim set (row of 136)   202:1:13 its name, by reference
//   202:1:20 text of the message dialog      202:1:21/22 last save error (name, code)
//   202:1:23 the characters a save name may have
//   202:1:34 whether the options of the last run were kept (their save's count)
//   202:1:35 1 when the player quit the race (no points on the results page)
//   202:1:40 the name of the controls page's action (202:1:41 refers to it)
//   202:1:42 1 while the options of the last run could not be loaded
//   202:1:44 the mission of the race mode stepped from (0 none)
//   202:1:45/46 the laps and the track chosen before a mission brought its own
//   202:1:47 the split-screen notice's waits running (shown while above 0)
//   202:1:48 1 when a split mode gave way in the last step of the mode
//   202:2    the numbers 1..8 (choice lists) 202:3    the numbers 0..7 as text
//   203:1    paint names  203:2 weather names  203:3 on/off of inverted flags  203:4 ports 1..4
//   203:14   on/off of the flags that are on unless 1 (rows 0..2)
//   64:1:30  language (1 German, 2 English)
//   64:1:22  the damage switch of 3:1:22 as the options keep it (2 on, 1 off)
//   64:1:8   driving assist for the race, its row of 203:7 (1 off, 2 throttle,
//            3 throttle and brake)
#include "frontend/MenuTemplate.h"

namespace content {

// Returns one constant text that holds the menu's macros and the Runtime project, whose events
// launch scripts that write data set cells, call the engine and change the dialog. The race comes
// in through EngineSeite: EngineSeiteWechseln compares the page name in 3:2:1 and runs the
// matching script. Pages share their state through table 202 and Rueckfokus, the button that gets
// the focus when Meldung or Frage closes, so a script names that button before it opens either for
// its own page. A new element needs both its block and a line in Hierarchie, where the colons give
// its depth.
const char* FrontEndMenuTemplate() {
  // The raw literal keeps quotes, backslashes and the # lines away from the C++ preprocessor and
  // ends at the first )MNU", so the text must not contain that sequence. Two-way switches multiply
  // by -1 and add 3: 1 gives 2 and 2 gives 1, but 0 would give 3, so cells that may hold 0 are set
  // to 2 first. RnModusPruefen tests modes 7, 8, 9 in rising order, so stepping back drops one
  // mode a call: with two controllers, 9 becomes 8, then 7, and the third call leaves 7. Testing
  // in falling order would break that.
  return R"MNU(// Sample front end: intro, main menu, single race, options, controls,
// load and save, soundtrack, credits.
//
// A button: a text that takes the focus, lights up while it has it, runs
// ACTION on Return, pad button 1 or a click, and BACK on Escape or pad button 2;
// Tab moves the focus on to NEXT (the page's buttons in a ring). These are
// the lines of its block that every kind of button shares.
#define KnopfVerhalten(NAME, ACTION, BACK, NEXT)
    Script $(NAME)An() { Farbe( 255, 200, 40 ); KlangFokus.Play(); }
    Script $(NAME)Aus() { Farbe( 190, 200, 220 ); }
    Script $(NAME)Maus() { SetzeFokus( $(NAME), 1 ); }
    Script $(NAME)Tab() { SetzeFokus( $(NEXT), 1 ); }
    Script $(NAME)Los() { KlangWahl.Play(); $(ACTION)(); }
    Script $(NAME)Weg() { KlangZurueck.Play(); $(BACK)(); }
    Event $(NAME)Waehlen { Launch( $(NAME)Los ); EventID(2,1,2); }
    Event $(NAME)Weiter { Launch( $(NAME)Tab ); EventID(4,3,2); }
    Event $(NAME)Zurueck { Launch( $(NAME)Weg ); EventID(2,2,2); }
    Event $(NAME)Fokus { Launch( $(NAME)An ); EventID(1,20,0); }
    Event $(NAME)KeinFokus { Launch( $(NAME)Aus ); EventID(1,21,0); }
    Event $(NAME)MausDrauf { Launch( $(NAME)Maus ); EventID(3,20,0); }
#end
//
// Where a button stands and how its text looks.
#define KnopfAussehen(X, Y, W, TEXT)
    Position( $(X), $(Y), 0 );
    Groesse( $(W), 24, 0 );
    Farbe( 190, 200, 220 );
    UID( 201:1:$(TEXT) );
    Font( Menue );
#end
//
// A button whose text stands at its left.
#define Knopf(NAME, X, Y, W, TEXT, ACTION, BACK, NEXT)
  Text $(NAME)
  {
#KnopfVerhalten($(NAME), $(ACTION), $(BACK), $(NEXT))
#KnopfAussehen($(X), $(Y), $(W), $(TEXT))
    Tabstop( true );
  }
#end
//
// A button that shows a value and steps it: Return steps it on (ACTION), and
// so do Right and the pad's right, while Left and the pad's left step it back
// (BACKWARD). A direction's press only moves the focus (and on a page without
// anything beside the button leaves it there); its release reaches the
// focused button like any key, the keys' mapped onto the pad's below.
#define Wahl(NAME, X, Y, W, TEXT, ACTION, BACKWARD, BACK, NEXT)
  Text $(NAME)
  {
#KnopfVerhalten($(NAME), $(ACTION), $(BACK), $(NEXT))
    Script $(NAME)Rueck() { KlangWahl.Play(); $(BACKWARD)(); }
    Event $(NAME)Rechts { Launch( $(NAME)Los ); EventID(2,12,1); }
    Event $(NAME)Links { Launch( $(NAME)Rueck ); EventID(2,11,1); }
#KnopfAussehen($(X), $(Y), $(W), $(TEXT))
    Tabstop( true );
  }
#end
//
// A button whose text stands in the middle of its width (message boxes).
#define KnopfMitte(NAME, X, Y, W, TEXT, ACTION, BACK, NEXT)
  Text $(NAME)
  {
#KnopfVerhalten($(NAME), $(ACTION), $(BACK), $(NEXT))
#KnopfAussehen($(X), $(Y), $(W), $(TEXT))
    HAlign( 1 );
    Tabstop( true );
  }
#end
//
// A text to read, not to choose.
#define AnzeigeAussehen(X, Y, W, TEXT)
    Position( $(X), $(Y), 0 );
    Groesse( $(W), 24, 0 );
    Farbe( 150, 170, 200 );
    UID( 201:1:$(TEXT) );
    Font( Menue );
#end
#define Anzeige(NAME, X, Y, W, TEXT)
  Text $(NAME)
  {
#AnzeigeAussehen($(X), $(Y), $(W), $(TEXT))
  }
#end
//
// A page title, centred over the 4:3 area.
#define Titel(NAME, TEXT)
  Text $(NAME)
  {
    Position( 184, 30, 0 );
    Groesse( 480, 30, 0 );
    Farbe( 255, 255, 255 );
    UID( 201:1:$(TEXT) );
    Font( Menue );
    HAlign( 1 );
    Schatten( true );
    SchattenOffset( 2, 2, 0 );
  }
#end
//
// The frame that holds a page's controls; the page slides it in and out.
#define Tafel(NAME, X, Y, W, H)
  Box $(NAME)
  {
    Position( $(X), $(Y), 0 );
    Groesse( $(W), $(H), 0 );
    Farbe( 90, 110, 160 );
  }
#end
//
// The see-through ground of a page over the running race.
#define Grund(NAME, X, Y, W, H, R, G, B)
  Box $(NAME)
  {
    Position( $(X), $(Y), 0 );
    Groesse( $(W), $(H), 0 );
    Farbe( $(R), $(G), $(B) );
    Alpha( 210 );
    Filled( true );
  }
#end
//
// A step arrow of a slider: Return steps it (a click is stepped by the slider itself).
#define Pfeil(NAME, X, Y, SIGN, ACTION, BACK)
  Text $(NAME)
  {
    Script $(NAME)An() { Farbe( 255, 200, 40 ); KlangFokus.Play(); }
    Script $(NAME)Aus() { Farbe( 190, 200, 220 ); }
    Script $(NAME)Maus() { SetzeFokus( $(NAME), 1 ); }
    Script $(NAME)Weg() { KlangZurueck.Play(); $(BACK)(); }
    Event $(NAME)Taste { Launch( $(ACTION) ); EventID(4,1,2); }
    Event $(NAME)Zurueck { Launch( $(NAME)Weg ); EventID(2,2,2); }
    Event $(NAME)Fokus { Launch( $(NAME)An ); EventID(1,20,0); }
    Event $(NAME)KeinFokus { Launch( $(NAME)Aus ); EventID(1,21,0); }
    Event $(NAME)MausDrauf { Launch( $(NAME)Maus ); EventID(3,20,0); }
    Position( $(X), $(Y), 0 );
    Groesse( 24, 24, 0 );
    Farbe( 190, 200, 220 );
    String( "$(SIGN)" );
    Font( Menue );
    HAlign( 1 );
    Tabstop( true );
  }
#end
//
// A volume slider on a cell of table 64: its label, the bar, the knob and
// the two arrows. Every step by key hands the volumes to the game; clicks and
// drags reach it when the page is left.
#define Regler(NAME, X, YTEXT, Y, XMINUS, XPLUS, CELL, TEXT, BACK)
#ReglerFrei($(NAME), $(X), $(YTEXT), $(X), $(Y), 240, $(XMINUS), $(XPLUS), $(CELL), $(TEXT), $(BACK))
#end
//
// The same with the label at XTEXT, YTEXT and a bar W wide.
#define ReglerFrei(NAME, XTEXT, YTEXT, X, Y, W, XMINUS, XPLUS, CELL, TEXT, BACK)
#Anzeige($(NAME)Text, $(XTEXT), $(YTEXT), 300, $(TEXT))
  Slider $(NAME)
  {
    // Each step sounds at the volume it set (the effects slider's own).
    Script $(NAME)Mehr() { NDDataSet.PlusGleich( $(CELL), 5 ); Wait( 0 ); ExecEngine( "SoundVolume" ); KlangSchritt.Play(); }
    Script $(NAME)Weniger() { NDDataSet.MinusGleich( $(CELL), 5 ); Wait( 0 ); ExecEngine( "SoundVolume" ); KlangSchritt.Play(); }
    Script $(NAME)An() { Farbe( 80, 100, 150 ); KlangFokus.Play(); }
    Script $(NAME)Aus() { Farbe( 50, 60, 90 ); }
    Script $(NAME)Weg() { KlangZurueck.Play(); $(BACK)(); }
    Event $(NAME)Fokus { Launch( $(NAME)An ); EventID(1,20,0); }
    Event $(NAME)KeinFokus { Launch( $(NAME)Aus ); EventID(1,21,0); }
    Event $(NAME)Zurueck { Launch( $(NAME)Weg ); EventID(2,2,2); }
    // Return on the bar steps up, like its "+" arrow.
    Event $(NAME)Taste { Launch( $(NAME)Mehr ); EventID(4,1,2); }
    Position( $(X), $(Y), 0 );
    Groesse( $(W), 20, 0 );
    Farbe( 50, 60, 90 );
    Filled( true );
    Tabstop( true );
    UID( $(CELL) );
    MinValue( 0 );
    MaxValue( 100 );
    StepValue( 5 );
    ButtonID( $(NAME)Knopf );
    MinArrowID( $(NAME)Minus );
    MaxArrowID( $(NAME)Plus );
  }
  // The knob takes the mouse for dragging; it lights up like a button.
  Box $(NAME)Knopf
  {
    Script $(NAME)KnopfAn() { Farbe( 255, 230, 120 ); }
    Script $(NAME)KnopfAus() { Farbe( 255, 170, 30 ); }
    Event $(NAME)KnopfFokus { Launch( $(NAME)KnopfAn ); EventID(1,20,0); }
    Event $(NAME)KnopfKeinFokus { Launch( $(NAME)KnopfAus ); EventID(1,21,0); }
    Event $(NAME)KnopfMausDrauf { Launch( $(NAME)KnopfAn ); EventID(3,20,0); }
    Event $(NAME)KnopfMausWeg { Launch( $(NAME)KnopfAus ); EventID(3,21,0); }
    Event $(NAME)KnopfZurueck { Launch( $(BACK) ); EventID(2,2,2); }
    Tabstop( true );
    Position( $(X), $(Y), 0 );
    Groesse( 16, 20, 0 );
    Farbe( 255, 170, 30 );
    Filled( true );
  }
#Pfeil($(NAME)Minus, $(XMINUS), $(Y), -, $(NAME)Weniger, $(BACK))
#Pfeil($(NAME)Plus, $(XPLUS), $(Y), +, $(NAME)Mehr, $(BACK))
#end
//
// A time of the results page: its letters a tenth narrower, so that the
// minutes of three digits that a timed mission estimates for the cars it
// stopped keep to their column.
#define Zeitanzeige(NAME, X, Y, W, TEXT)
  Text $(NAME)
  {
#AnzeigeAussehen($(X), $(Y), $(W), $(TEXT))
    BuchstabenSkalierung( 90, 100, 100 );
  }
#end
//
// One line of the results page: the racer in place K (row 204:1:K of table 7),
// its cells shown through the texts 3K0..3K6 of table 201.
#define ErZeile(K, Y)
  Box ErZeile$(K)
  {
    Position( 124, $(Y), 0 );
    Groesse( 600, 26, 0 );
    Farbe( 70, 90, 140 );
  }
#Anzeige(ErPlatz$(K), 126, $(Y), 41, 3$(K)0)
#Anzeige(ErName$(K), 167, $(Y), 80, 3$(K)1)
#Anzeige(ErAuto$(K), 247, $(Y), 130, 3$(K)2)
#Zeitanzeige(ErZeit$(K), 377, $(Y), 88, 3$(K)3)
#Zeitanzeige(ErBeste$(K), 465, $(Y), 88, 3$(K)4)
#Zeitanzeige(ErAbstand$(K), 553, $(Y), 100, 3$(K)5)
#Anzeige(ErPunkte$(K), 653, $(Y), 69, 3$(K)6)
#end
//
// Finds the racer in place K and hides the line when there is none.
#define ErPlatzSuchen(K)
    NDDataSet.Gleich( 204:1:$(K), 0 );
    NDDataSet.GetIndex( 204:1:$(K), 7:3:0, $(K) );
#ErSichtbar($(K), true)
    ScriptWennKleiner( ErAus$(K), 204:1:$(K), 1 );
#end
#define ErSichtbar(K, AN)
    ErZeile$(K).Sichtbar( $(AN) );
    ErPlatz$(K).Sichtbar( $(AN) );
    ErName$(K).Sichtbar( $(AN) );
    ErAuto$(K).Sichtbar( $(AN) );
    ErZeit$(K).Sichtbar( $(AN) );
    ErBeste$(K).Sichtbar( $(AN) );
    ErAbstand$(K).Sichtbar( $(AN) );
    ErPunkte$(K).Sichtbar( $(AN) );
#end
#define ErAusScript(K)
    Script ErAus$(K)()
    {
#ErSichtbar($(K), false)
    }
#end
#define ErZeileKinder(K)
    :ErZeile$(K)
    ::ErPlatz$(K)
    ::ErName$(K)
    ::ErAuto$(K)
    ::ErZeit$(K)
    ::ErBeste$(K)
    ::ErAbstand$(K)
    ::ErPunkte$(K)
#end
//
// The hierarchy lines of a slider's label, bar, knob and arrows.
#define ReglerKinder(NAME)
    ::$(NAME)Text
    ::$(NAME)
    :::$(NAME)Knopf
    :::$(NAME)Minus
    :::$(NAME)Plus
#end
//
Project Runtime
{
  // The race hands a page name to the front end (3:2:1) and posts (1,32,0).
  Script EngineSeiteWechseln()
  {
    ScriptWennGleich( BadDiscZeigen, 3:2:1, "BadDisc" );
    ScriptWennGleich( RennenLaeuft, 3:2:1, "LoadReadyRace" );
    ScriptWennGleich( RennenLaeuft, 3:2:1, "LoadReadyReplay" );
    ScriptWennGleich( RennMenueZeigen, 3:2:1, "EngineMenu" );
    ScriptWennGleich( AnschlussZeigen, 3:2:1, "LostPort" );
    ScriptWennGleich( AnschlussZeigen, 3:2:1, "LostDefaultPort" );
    ScriptWennGleich( RennenBeendet, 3:2:1, "QuitRace" );
    ScriptWennGleich( RennenBeendet, 3:2:1, "TimeOut" );
    ScriptWennGleich( ErgebnisZeigen, 3:2:1, "QuitReplayAfterRace" );
    ScriptWennGleich( DemoBeendet, 3:2:1, "QuitReplay" );
  }
  // The load failed and the race unloaded itself: the message over the main menu.
  Script BadDiscZeigen()
  {
    ChangeDialog( Hauptmenue );
    Wait( 0 );
    NDDataSet.Gleich( 202:1:20, "[53]" );
    Rueckfokus = HmRennen;
    OpenModal( Meldung );
    SetzeFokus( MeldungOk, 1 );
  }
  Script RennenLaeuft()
  {
    ControllerInputEnable( false );
    NDDataSet.Gleich( 202:1:35, 0 );
    ChangeDialog( RennSeite );
  }
  Script RennMenueZeigen()
  {
    ChangeDialog( RennMenue );
  }
  Script AnschlussZeigen()
  {
    ChangeDialog( AnschlussWahl );
  }
  // The race is over (or the player quit it): the results first, the race
  // stays loaded for its replay until the results page is left.
  Script RennenBeendet()
  {
    ExecEngine( "RaceResults" );
    ErgebnisZeigen;
  }
  Script ErgebnisZeigen()
  {
#ErPlatzSuchen(1)
#ErPlatzSuchen(2)
#ErPlatzSuchen(3)
#ErPlatzSuchen(4)
#ErPlatzSuchen(5)
#ErPlatzSuchen(6)
#ErPlatzSuchen(7)
#ErPlatzSuchen(8)
    ScriptWennGleich( ErOhnePunkte, 202:1:35, 1 );
    ChangeDialog( Ergebnis );
  }
  Script ErOhnePunkte()
  {
    ErPunkte1.Sichtbar( false );
    ErPunkte2.Sichtbar( false );
    ErPunkte3.Sichtbar( false );
    ErPunkte4.Sichtbar( false );
    ErPunkte5.Sichtbar( false );
    ErPunkte6.Sichtbar( false );
    ErPunkte7.Sichtbar( false );
    ErPunkte8.Sichtbar( false );
  }
#ErAusScript(1)
#ErAusScript(2)
#ErAusScript(3)
#ErAusScript(4)
#ErAusScript(5)
#ErAusScript(6)
#ErAusScript(7)
#ErAusScript(8)
  Script DemoBeendet()
  {
    ExecEngine( "UnLoadEngine" );
    ChangeDialog( Hauptmenue );
  }
  // A save-game command failed: (1,33,0) after the error protocol.
  Script FehlerZeigen()
  {
    NDDataSet.GetLastError( 202:1:22 );
    NDDataSet.GetLastErrorString( 202:1:21 );
    NDDataSet.Gleich( 202:1:20, "[52]" );
    OpenModal( Meldung );
    SetzeFokus( MeldungOk, 1 );
  }
  // The texts, the files of the videos and credits, and the drivers' names
  // (the race reads those as they stand) of the language.
  Script SpracheDeutsch()
  {
    NDDataSet.stdUID( 200:1:0 );
    NDDataSet.SpalteGleichSpalte( 99:1, 99:3 );
    NDDataSet.SpalteGleichSpalte( 5:2, 5:3 );
  }
  Script SpracheEnglisch()
  {
    NDDataSet.stdUID( 200:2:0 );
    NDDataSet.SpalteGleichSpalte( 99:1, 99:4 );
    NDDataSet.SpalteGleichSpalte( 5:2, 5:4 );
  }
  Script SpracheAnwenden()
  {
    ScriptWennGleich( SpracheDeutsch, 64:1:30, 1 );
    ScriptWennGleich( SpracheEnglisch, 64:1:30, 2 );
  }
  // The options (table 64) outlive the run: a save of their own that the
  // save list never shows (its folder holds no "Spielstand.nds", and its
  // name has a dot, which a save name cannot have). The damage switch is the
  // race's (3:1:22, 1 on, 2 off); it travels in the options' row 22 in their
  // own form (2 on, 1 off), which that row has always held for on.
  Script OptionenSpeichern()
  {
    NDDataSet.Gleich( 64:1:22, 3:1:22 );
    NDDataSet.MalGleich( 64:1:22, -1 );
    NDDataSet.PlusGleich( 64:1:22, 3 );
    NDDataSet.SaveGame_Init( 202:1:2, "Optionen.cfg", false, "" );
    NDDataSet.Export_Init();
    NDDataSet.Export_AddTable( 64 );
    NDDataSet.Export_Start( "Optionen.nds" );
  }
  // At the start: the options of the last run, when there are any (a first
  // run has none, and a missing file must not raise the save error).
  Script OptionenLaden()
  {
    NDDataSet.ListSaveGames( 110:1:1, "Optionen.nds", 202:1:2 );
    NDDataSet.AnzahlZeilen( 202:1:34, 110:1 );
    ScriptWennGroesser( OptionenMergen, 202:1:34, 0 );
  }
  // A damaged file ends this script at the merge (the save error's protocol)
  // with 202:1:42 still set: the main menu then says that the defaults apply.
  Script OptionenMergen()
  {
    NDDataSet.Gleich( 202:1:42, 1 );
    NDDataSet.LoadGame_Init( 202:1:2, "Optionen.cfg", false );
    NDDataSet.Merge( "Optionen.nds" );
    NDDataSet.Gleich( 202:1:42, 0 );
    OptionenUebernehmen;
    ExecEngine( "SoundVolume" );
  }
  // What the options keep for other tables: the damage switch (a row that
  // holds neither 1 nor 2 leaves the race's default) and the in-race menu's
  // assist row, which the menu shows.
  Script OptionenUebernehmen()
  {
    ScriptWennGleich( OptionenSchadenAn, 64:1:22, 2 );
    ScriptWennGleich( OptionenSchadenAus, 64:1:22, 1 );
    ScriptWennGroesser( OptionenHilfe, 64:1:8, 0 );
  }
  Script OptionenSchadenAn() { NDDataSet.Gleich( 3:1:22, 1 ); }
  Script OptionenSchadenAus() { NDDataSet.Gleich( 3:1:22, 2 ); }
  Script OptionenHilfe() { ScriptWennKleiner( OptionenHilfeZeile, 64:1:8, 4 ); }
  Script OptionenHilfeZeile() { NDDataSet.Gleich( 202:1:30, 64:1:8 ); }
  Event EngineSeite
  {
    Launch( EngineSeiteWechseln );
    EventID(1,32,0);
  }
  Event FrontendFehler
  {
    Launch( FehlerZeigen );
    EventID(1,33,0);
  }

  // ------------------------------------------------------------ intro
  Dialog Intro
  {
    Script IntroInit()
    {
      global Identifier Rueckfokus;
      // A process of its own: a save error ends that one, not the intro.
      CreateProcess( OptionenLaden );
      SpracheAnwenden;
      ExecEngine( "VersionNo" );
      // The player binds the window after the start dialog opened: play a frame later.
      Wait( 0 );
      IntroFilm.Play();
      // The video covers the menu until it ends or Space (or Return) ends it.
      ChangeDialog( Hauptmenue );
    }
    Event IntroStart { Launch( IntroInit ); EventID(1,17,0); }
    Position( 104, 0, 0 );
    Farbe( 0, 0, 0 );
  }

  // -------------------------------------------------------- main menu
  Dialog Hauptmenue
  {
    Script HmInit()
    {
      ControllerInputEnable( true );
      HmTafel.PositionX( 744, 0, 0 );
      HmTafel.Animiere( 0.3, PositionX, 304, 0, 0 );
      SetzeFokus( HmRennen, 1 );
      ScriptWennGleich( HmOptionenVerworfen, 202:1:42, 1 );
    }
    // Once, over the first main menu: the options of the last run were lost.
    Script HmOptionenVerworfen()
    {
      NDDataSet.Gleich( 202:1:42, 0 );
      NDDataSet.Gleich( 202:1:20, "[64]" );
      Rueckfokus = HmRennen;
      OpenModal( Meldung );
      SetzeFokus( MeldungOk, 1 );
    }
    Script HmZurueckWahl() { SetzeFokus( HmBeenden, 1 ); }
    Script HmRennenWahl() { ControllerInputEnable( false ); HmTafel.Animiere( 0.2, PositionX, -200, 0, 0 ); Wait( 0.2 ); ChangeDialog( Rennen ); }
    Script HmOptionenWahl() { ControllerInputEnable( false ); HmTafel.Animiere( 0.2, PositionX, -200, 0, 0 ); Wait( 0.2 ); ChangeDialog( Optionen ); }
    Script HmSpeicherWahl() { ControllerInputEnable( false ); HmTafel.Animiere( 0.2, PositionX, -200, 0, 0 ); Wait( 0.2 ); ChangeDialog( Spielstaende ); }
    Script HmMusikWahl() { ControllerInputEnable( false ); HmTafel.Animiere( 0.2, PositionX, -200, 0, 0 ); Wait( 0.2 ); ChangeDialog( Musik ); }
    Script HmDemoWahl()
    {
      ControllerInputEnable( false );
      ExecEngine( "LoadReplay" );
      ChangeDialog( LadeSeite );
    }
    Script HmAbspannWahl()
    {
      NDDataSet.Gleich( 3:1:11, 2 );
      ExecEngine( "ShowScroller" );
    }
    Script HmBeendenWahl() { Exit(); }
    Event HmOeffnen { Launch( HmInit ); EventID(1,17,0); }
    Position( 104, 0, 0 );
    Farbe( 10, 20, 48 );
  }
#Titel(HmTitel, 9)
// A see-through ground: the menu's texts stay legible over the filmed world behind.
#Grund(HmTafel, 304, 100, 240, 300, 16, 24, 56)
#Knopf(HmRennen, 314, 115, 220, 1, HmRennenWahl, HmZurueckWahl, HmOptionen)
#Knopf(HmOptionen, 314, 155, 220, 2, HmOptionenWahl, HmZurueckWahl, HmSpeicher)
#Knopf(HmSpeicher, 314, 195, 220, 3, HmSpeicherWahl, HmZurueckWahl, HmMusik)
#Knopf(HmMusik, 314, 235, 220, 4, HmMusikWahl, HmZurueckWahl, HmDemo)
#Knopf(HmDemo, 314, 275, 220, 164, HmDemoWahl, HmZurueckWahl, HmAbspann)
#Knopf(HmAbspann, 314, 315, 220, 5, HmAbspannWahl, HmZurueckWahl, HmBeenden)
#Knopf(HmBeenden, 314, 355, 220, 6, HmBeendenWahl, HmZurueckWahl, HmRennen)
  Image HmHintergrund
  {
    Position( 0, 0, 0 );
    Groesse( 800, 600, 0 );
    Bitmap( HintergrundBild );
  }
  Image HmLogo
  {
    Position( 360, 410, 0 );
    Groesse( 128, 64, 0 );
    Bitmap( LogoBild );
  }

  // ------------------------------------------------------ single race
  Dialog Rennen
  {
    Script RnInit()
    {
      ControllerInputEnable( true );
      RnTafel.PositionX( 744, 0, 0 );
      RnTafel.Animiere( 0.3, PositionX, 124, 0, 0 );
      ExecEngine( "ScanRims" );
      NDDataSet.IndexCheckInkrement( 202:1:12, 136:1 );
      NDDataSet.VarGleichVarInd( 1:1:38, 202:1:13 );
      // A split race added its players to the racers: the choice comes back.
      ScriptWennGroesser( RnFahrerZurueck, 202:1:27, 0 );
      NDDataSet.Gleich( 202:1:48, 0 );
      RnControllerZaehlen;
      RnHinweisNachAusweichen;
      RnAutoBild.ExecEngine( "InitViewer" );
      RnAutoBild.ExecEngine( "SpinOn" );
      RnAutoBild.ExecEngine( "LoadCar" );
      SetzeFokus( RnStrecke, 1 );
    }
    Script RnZurueckWahl()
    {
      ControllerInputEnable( false );
      RnAutoBild.ExecEngine( "ExitViewer" );
      RnTafel.Animiere( 0.2, PositionX, 744, 0, 0 );
      Wait( 0.2 );
      ChangeDialog( Hauptmenue );
    }
    Script RnFahrerZurueck()
    {
      NDDataSet.Gleich( 3:1:5, 202:1:27 );
      NDDataSet.Gleich( 202:1:27, 0 );
    }
    // A split race seats one player per controller, player k on port k: the
    // connected ports 1, 2, ... without a gap count.
    Script RnControllerZaehlen()
    {
      NDDataSet.GetControllerInfo( 205:1:1 );
      NDDataSet.Gleich( 202:1:32, 0 );
      ScriptWennGleich( RnControllerEins, 205:1:1, 1 );
      NDDataSet.Gleich( 202:1:33, "[195]" );
      ScriptWennKleiner( RnControllerZuWenig, 202:1:32, 2 );
      RnModusPruefen;
    }
    Script RnControllerEins() { NDDataSet.Gleich( 202:1:32, 1 ); ScriptWennGleich( RnControllerZwei, 205:1:2, 1 ); }
    Script RnControllerZwei() { NDDataSet.Gleich( 202:1:32, 2 ); ScriptWennGleich( RnControllerDrei, 205:1:3, 1 ); }
    Script RnControllerDrei() { NDDataSet.Gleich( 202:1:32, 3 ); ScriptWennGleich( RnControllerVier, 205:1:4, 1 ); }
    Script RnControllerVier() { NDDataSet.Gleich( 202:1:32, 4 ); }
    Script RnControllerZuWenig() { NDDataSet.Gleich( 202:1:33, "[188]" ); }
    // A split mode with more players than controllers now connected gives
    // way to the mode in 202:1:39: the single race when the page opens on a
    // mode kept from before, the mode after the split modes when the player
    // steps on through them, the mode before it when he steps back.
    Script RnModusPruefen()
    {
      ScriptWennGleich( RnZweiPruefen, 202:1:24, 7 );
      ScriptWennGleich( RnDreiPruefen, 202:1:24, 8 );
      ScriptWennGleich( RnVierPruefen, 202:1:24, 9 );
    }
    Script RnZweiPruefen() { ScriptWennKleiner( RnModusAusweichen, 202:1:32, 2 ); }
    Script RnDreiPruefen() { ScriptWennKleiner( RnModusAusweichen, 202:1:32, 3 ); }
    Script RnVierPruefen() { ScriptWennKleiner( RnModusAusweichen, 202:1:32, 4 ); }
    Script RnModusAusweichen() { NDDataSet.Gleich( 202:1:24, 202:1:39 ); NDDataSet.Gleich( 202:1:48, 1 ); }
    // The notice on split screens stands while a split mode is chosen, and
    // for a few seconds after a split mode gave way: it says why.
    Script RnHinweisZeigen()
    {
      RnHinweis.Sichtbar( false );
      ScriptWennGroesser( RnHinweisGeteilt, 202:1:24, 6 );
      ScriptWennGroesser( RnHinweisAn, 202:1:47, 0 );
    }
    Script RnHinweisGeteilt() { ScriptWennKleiner( RnHinweisAn, 202:1:24, 10 ); }
    Script RnHinweisAn() { RnHinweis.Sichtbar( true ); }
    Script RnHinweisNachAusweichen()
    {
      ScriptWennGroesser( RnHinweisKurzStarten, 202:1:48, 0 );
      RnHinweisZeigen;
    }
    Script RnHinweisKurzStarten() { CreateProcess( RnHinweisKurz ); }
    // Its own process: the page takes keys while it waits. Every wait
    // counts in 202:1:47, so a later one keeps the notice up to its end.
    Script RnHinweisKurz()
    {
      NDDataSet.PlusGleich( 202:1:47, 1 );
      RnHinweisZeigen;
      Wait( 3 );
      NDDataSet.MinusGleich( 202:1:47, 1 );
      RnHinweisZeigen;
    }
    // Before a step of the mode: its mission, and no split mode gave way yet.
    Script RnModusVorher()
    {
      NDDataSet.VarGleichVarInd( 202:1:44, 202:1:36 );
      NDDataSet.Gleich( 202:1:48, 0 );
    }
    Script RnModusWahl()
    {
      RnModusVorher;
      RnControllerZaehlen;
      NDDataSet.InkrementiereIndex( 202:1:24, 203:5 );
      NDDataSet.Gleich( 202:1:39, 10 );
      RnModusPruefen;
      NDDataSet.Gleich( 202:1:39, 1 );
      RnModusGewaehlt;
    }
    // Back from the mode after them, the split modes give way one by one
    // down to the largest one that can be seated, or the mode before them.
    Script RnModusRueckwaerts()
    {
      RnModusVorher;
      RnControllerZaehlen;
      NDDataSet.DekrementiereIndex( 202:1:24, 203:5 );
      RnModusRueckwaertsPruefen;
      RnModusRueckwaertsPruefen;
      RnModusRueckwaertsPruefen;
      NDDataSet.Gleich( 202:1:39, 1 );
      RnModusGewaehlt;
    }
    Script RnModusRueckwaertsPruefen()
    {
      NDDataSet.Gleich( 202:1:39, 202:1:24 );
      NDDataSet.MinusGleich( 202:1:39, 1 );
      RnModusPruefen;
    }
    Script RnModusGewaehlt()
    {
      NDDataSet.VarGleichVarInd( 20:1:16, 202:1:36 );
      ScriptWennGleich( RnMissionBetreten, 202:1:44, 0 );
      ScriptWennGroesser( RnMissionVerlassen, 202:1:44, 0 );
      ScriptWennGroesser( RnMissionWahl, 20:1:16, 0 );
      RnHinweisNachAusweichen;
    }
    // The track and laps the player chose are kept aside while a mode with a
    // mission is chosen, and come back with the next mode without one.
    Script RnMissionBetreten() { ScriptWennGroesser( RnEigeneMerken, 20:1:16, 0 ); }
    Script RnMissionVerlassen() { ScriptWennGleich( RnEigeneZurueck, 20:1:16, 0 ); }
    Script RnEigeneMerken()
    {
      NDDataSet.Gleich( 202:1:45, 3:1:4 );
      NDDataSet.Gleich( 202:1:46, 20:1:18 );
    }
    Script RnEigeneZurueck()
    {
      NDDataSet.Gleich( 3:1:4, 202:1:45 );
      NDDataSet.Gleich( 20:1:18, 202:1:46 );
    }
    // A mission brings its track and laps (the player may still change them).
    Script RnMissionWahl()
    {
      NDDataSet.VarGleichVarInd( 3:1:4, 202:1:37 );
      NDDataSet.VarGleichVarInd( 20:1:18, 202:1:38 );
    }
    Script RnVerkehrWahl() { NDDataSet.InkrementiereIndex( 202:1:28, 203:3 ); }
    Script RnVerkehrRueckwaerts() { NDDataSet.DekrementiereIndex( 202:1:28, 203:3 ); }
    Script RnStreckeWahl() { NDDataSet.InkrementiereIndex( 20:1:18, 13:1 ); }
    Script RnStreckeRueckwaerts() { NDDataSet.DekrementiereIndex( 20:1:18, 13:1 ); }
    Script RnAutoWahl() { NDDataSet.InkrementiereIndex( 1:1:30, 23:3 ); RnAutoBild.ExecEngine( "LoadCar" ); }
    Script RnAutoRueckwaerts() { NDDataSet.DekrementiereIndex( 1:1:30, 23:3 ); RnAutoBild.ExecEngine( "LoadCar" ); }
    Script RnLackWahl() { NDDataSet.InkrementiereIndex( 1:1:32, 203:1 ); RnAutoBild.ExecEngine( "LoadCar" ); }
    Script RnLackRueckwaerts() { NDDataSet.DekrementiereIndex( 1:1:32, 203:1 ); RnAutoBild.ExecEngine( "LoadCar" ); }
    Script RnFelgenWahl()
    {
      NDDataSet.InkrementiereIndex( 202:1:12, 136:1 );
      RnFelgenGewaehlt;
    }
    Script RnFelgenRueckwaerts()
    {
      NDDataSet.DekrementiereIndex( 202:1:12, 136:1 );
      RnFelgenGewaehlt;
    }
    Script RnFelgenGewaehlt()
    {
      NDDataSet.VarGleichVarInd( 1:1:38, 202:1:13 );
      RnAutoBild.ExecEngine( "LoadCar" );
    }
    Script RnGegnerWahl() { NDDataSet.InkrementiereIndex( 3:1:5, 202:2 ); }
    Script RnGegnerRueckwaerts() { NDDataSet.DekrementiereIndex( 3:1:5, 202:2 ); }
    Script RnRundenWahl() { NDDataSet.InkrementiereIndex( 3:1:4, 202:4 ); }
    Script RnRundenRueckwaerts() { NDDataSet.DekrementiereIndex( 3:1:4, 202:4 ); }
    Script RnWetterWahl() { NDDataSet.InkrementiereIndex( 20:3:25, 203:2 ); }
    Script RnWetterRueckwaerts() { NDDataSet.DekrementiereIndex( 20:3:25, 203:2 ); }
    // The race set-up cells, then the weather and the load.
    Script RnStartWahl()
    {
      NDDataSet.VarGleichVarInd( 3:2:3, 202:1:10 );
      NDDataSet.VarGleichVarInd( 3:1:3, 202:1:11 );
      NDDataSet.VarGleichVarInd( 3:2:4, 202:1:25 );
      NDDataSet.VarGleichVarInd( 3:1:20, 202:1:26 );
      NDDataSet.VarGleichVarInd( 3:1:21, 202:1:29 );
      // The race set-up reads the mission's row of table 50 here.
      NDDataSet.VarGleichVarInd( 20:1:16, 202:1:36 );
      // The players of a split race are the racers with IDs 1 to 4; the
      // computer drivers take the IDs from 5 on.
      NDDataSet.Gleich( 202:1:27, 3:1:5 );
      RnEinSpieler;
      ScriptWennGleich( RnZweiSpieler, 202:1:24, 7 );
      ScriptWennGleich( RnDreiSpieler, 202:1:24, 8 );
      ScriptWennGleich( RnVierSpieler, 202:1:24, 9 );
      ScriptWennGroesser( RnHoechstensAcht, 3:1:5, 8 );
      // No places of an earlier race on the results page.
      NDDataSet.Gleich( 7:3:1, 0 );
      NDDataSet.Gleich( 7:3:2, 0 );
      NDDataSet.Gleich( 7:3:3, 0 );
      NDDataSet.Gleich( 7:3:4, 0 );
      NDDataSet.Gleich( 7:3:5, 0 );
      NDDataSet.Gleich( 7:3:6, 0 );
      NDDataSet.Gleich( 7:3:7, 0 );
      NDDataSet.Gleich( 7:3:8, 0 );
      NDDataSet.Gleich( 7:6:1, 1:1:30 );
      NDDataSet.Gleich( 7:18:1, 1:1:32 );
      NDDataSet.Gleich( 7:36:1, 1:1:38 );
      NDDataSet.Gleich( 7:25:1, 1:1:33 );
      Rueckfokus = RnStart;
      ExecEngine( "WetterVar" );
      ExecEngine( "ScanTracks" );
      ExecEngine( "LoadEngine" );
      ControllerInputEnable( false );
      ChangeDialog( LadeSeite );
    }
    Script RnEinSpieler()
    {
      NDDataSet.Gleich( 7:1:1, 1 );
      NDDataSet.Gleich( 7:1:2, 2 );
      NDDataSet.Gleich( 7:1:3, 3 );
      NDDataSet.Gleich( 7:1:4, 4 );
      NDDataSet.Gleich( 7:1:5, 5 );
      NDDataSet.Gleich( 7:1:6, 6 );
      NDDataSet.Gleich( 7:1:7, 7 );
      NDDataSet.Gleich( 7:1:8, 8 );
    }
    // A split race is the players' alone: every racer gets a view of its own.
    Script RnZweiSpieler() { NDDataSet.Gleich( 3:1:5, 2 ); }
    Script RnDreiSpieler() { NDDataSet.Gleich( 3:1:5, 3 ); }
    Script RnVierSpieler() { NDDataSet.Gleich( 3:1:5, 4 ); }
    Script RnHoechstensAcht() { NDDataSet.Gleich( 3:1:5, 8 ); }
    Event RnOeffnen { Launch( RnInit ); EventID(1,17,0); }
    Position( 104, 0, 0 );
    Farbe( 12, 32, 24 );
  }
#Titel(RnTitel, 1)
#Tafel(RnTafel, 124, 64, 330, 410)
#Wahl(RnModus, 134, 72, 310, 108, RnModusWahl, RnModusRueckwaerts, RnZurueckWahl, RnStrecke)
#Wahl(RnStrecke, 134, 106, 310, 101, RnStreckeWahl, RnStreckeRueckwaerts, RnZurueckWahl, RnAuto)
#Wahl(RnAuto, 134, 140, 310, 102, RnAutoWahl, RnAutoRueckwaerts, RnZurueckWahl, RnLack)
#Wahl(RnLack, 134, 174, 310, 103, RnLackWahl, RnLackRueckwaerts, RnZurueckWahl, RnFelgen)
#Wahl(RnFelgen, 134, 208, 310, 104, RnFelgenWahl, RnFelgenRueckwaerts, RnZurueckWahl, RnGegner)
#Wahl(RnGegner, 134, 242, 310, 105, RnGegnerWahl, RnGegnerRueckwaerts, RnZurueckWahl, RnRunden)
#Wahl(RnRunden, 134, 276, 310, 106, RnRundenWahl, RnRundenRueckwaerts, RnZurueckWahl, RnWetter)
#Wahl(RnWetter, 134, 310, 310, 107, RnWetterWahl, RnWetterRueckwaerts, RnZurueckWahl, RnVerkehr)
#Wahl(RnVerkehr, 134, 344, 310, 109, RnVerkehrWahl, RnVerkehrRueckwaerts, RnZurueckWahl, RnStart)
#Knopf(RnStart, 134, 396, 310, 8, RnStartWahl, RnZurueckWahl, RnZurueck)
#Knopf(RnZurueck, 134, 434, 310, 7, RnZurueckWahl, RnZurueckWahl, RnModus)
  Text RnHinweis
  {
    Position( 474, 300, 0 );
    Groesse( 250, 90, 0 );
    Farbe( 255, 200, 40 );
    UID( 201:1:125 );
    Font( Menue );
    WordWrap( true );
    Sichtbar( false );
  }
  Box RnAutoRahmen
  {
    Position( 474, 120, 0 );
    Groesse( 250, 170, 0 );
    Farbe( 90, 110, 160 );
  }
  Image RnAutoBild
  {
    Position( 479, 125, 0 );
    Groesse( 240, 160, 0 );
  }
  // The floor the car stands on, from the sample cars' wheels down (the
  // viewer stands them on the picture's middle row): a tinted, glossy floor
  // through which the car's mirror image shows as its reflection.
  Box RnBoden
  {
    Position( 479, 205, 0 );
    Groesse( 240, 80, 0 );
    Farbe( 70, 96, 110 );
    ZweiteFarbe( 12, 32, 24 );
    Verlauf( true );
    Alpha( 130 );
    Filled( true );
  }

  // ---------------------------------------------------------- options
  Dialog Optionen
  {
    Script OpInit()
    {
      ControllerInputEnable( true );
      OpTafel.PositionX( 744, 0, 0 );
      OpTafel.Animiere( 0.3, PositionX, 124, 0, 0 );
      SetzeFokus( OpSprache, 1 );
    }
    Script OpZurueckWahl()
    {
      ControllerInputEnable( false );
      ExecEngine( "SoundVolume" );
      OptionenSpeichern;
      OpTafel.Animiere( 0.2, PositionX, 744, 0, 0 );
      Wait( 0.2 );
      ChangeDialog( Hauptmenue );
    }
    Script OpSpracheWahl()
    {
      NDDataSet.MalGleich( 64:1:30, -1 );
      NDDataSet.PlusGleich( 64:1:30, 3 );
      SpracheAnwenden;
    }
    Script OpMeilenWahl() { NDDataSet.MalGleich( 64:1:2, -1 ); NDDataSet.PlusGleich( 64:1:2, 3 ); }
    Script OpKarteWahl() { NDDataSet.MalGleich( 64:1:12, -1 ); NDDataSet.PlusGleich( 64:1:12, 3 ); }
    Script OpAutomatikWahl() { NDDataSet.MalGleich( 64:1:11, -1 ); NDDataSet.PlusGleich( 64:1:11, 3 ); }
    Script OpSchadenWahl() { NDDataSet.MalGleich( 3:1:22, -1 ); NDDataSet.PlusGleich( 3:1:22, 3 ); }
    Script OpHudWahl() { NDDataSet.MalGleich( 64:1:5, -1 ); NDDataSet.PlusGleich( 64:1:5, 3 ); }
    Script OpLinieWahl() { NDDataSet.MalGleich( 64:1:9, -1 ); NDDataSet.PlusGleich( 64:1:9, 3 ); }
    Script OpZeigerWahl() { NDDataSet.MalGleich( 64:1:26, -1 ); NDDataSet.PlusGleich( 64:1:26, 3 ); }
    // On is any value but 1 (an old save's 0 too): on becomes 2 first, then off.
    Script OpWiederholungWahl()
    {
      ScriptWennUngleich( OpWiederholungEin, 64:1:25, 1 );
      NDDataSet.MalGleich( 64:1:25, -1 );
      NDDataSet.PlusGleich( 64:1:25, 3 );
    }
    Script OpWiederholungEin() { NDDataSet.Gleich( 64:1:25, 2 ); }
    // The training race's guide along the racing line: on unless 1, as above.
    Script OpTrainingWahl()
    {
      ScriptWennUngleich( OpTrainingEin, 64:1:17, 1 );
      NDDataSet.MalGleich( 64:1:17, -1 );
      NDDataSet.PlusGleich( 64:1:17, 3 );
    }
    Script OpTrainingEin() { NDDataSet.Gleich( 64:1:17, 2 ); }
    Script OpSteuerungWahl()
    {
      ControllerInputEnable( false );
      ExecEngine( "SoundVolume" );
      OpTafel.Animiere( 0.2, PositionX, -600, 0, 0 );
      Wait( 0.2 );
      ChangeDialog( Steuerung );
    }
    Event OpOeffnen { Launch( OpInit ); EventID(1,17,0); }
    Position( 104, 0, 0 );
    Farbe( 40, 16, 24 );
  }
#Titel(OpTitel, 2)
#Tafel(OpTafel, 124, 80, 600, 386)
// Two columns of six rows under the sliders. A direction key takes the focus
// to the nearest element within 45 degrees of it, measured between the
// middles of the boxes: the two buttons of a row stand at one height, each
// column's buttons share their box, and the sliders' bars, knobs and arrows
// keep to a short stretch above the left column, far enough up that the
// rows' Left and Right pass them by and the buttons beside are nearer (each
// label stands after its arrows).
#ReglerFrei(OpEffekte, 320, 90, 142, 90, 100, 252, 282, 64:1:13, 110, OpZurueckWahl)
#ReglerFrei(OpMusik, 320, 122, 142, 122, 100, 252, 282, 64:1:14, 111, OpZurueckWahl)
#ReglerFrei(OpUmgebung, 320, 154, 142, 154, 100, 252, 282, 64:1:15, 112, OpZurueckWahl)
  // A line across the room between the sliders and the rows.
  Box OpTrenner
  {
    Position( 134, 231, 0 );
    Groesse( 580, 1, 0 );
    Farbe( 90, 110, 160 );
    Filled( true );
  }
#Knopf(OpSprache, 134, 285, 280, 113, OpSpracheWahl, OpZurueckWahl, OpMeilen)
#Knopf(OpMeilen, 134, 315, 280, 114, OpMeilenWahl, OpZurueckWahl, OpKarte)
#Knopf(OpKarte, 134, 345, 280, 115, OpKarteWahl, OpZurueckWahl, OpAutomatik)
#Knopf(OpAutomatik, 134, 375, 280, 116, OpAutomatikWahl, OpZurueckWahl, OpSchaden)
#Knopf(OpSchaden, 134, 405, 280, 117, OpSchadenWahl, OpZurueckWahl, OpSteuerung)
#Knopf(OpSteuerung, 474, 285, 240, 25, OpSteuerungWahl, OpZurueckWahl, OpHud)
#Knopf(OpHud, 474, 315, 240, 118, OpHudWahl, OpZurueckWahl, OpLinie)
#Knopf(OpLinie, 474, 345, 240, 119, OpLinieWahl, OpZurueckWahl, OpTraining)
#Knopf(OpTraining, 474, 375, 240, 128, OpTrainingWahl, OpZurueckWahl, OpZeiger)
#Knopf(OpZeiger, 474, 405, 240, 124, OpZeigerWahl, OpZurueckWahl, OpWiederholung)
#Knopf(OpWiederholung, 474, 435, 240, 127, OpWiederholungWahl, OpZurueckWahl, OpZurueck)
#Knopf(OpZurueck, 134, 435, 280, 7, OpZurueckWahl, OpZurueckWahl, OpSprache)

  // ------------------------------------------------- controller ports
  Dialog Steuerung
  {
    Script StInit()
    {
      ControllerInputEnable( true );
      StTafel.PositionX( 744, 0, 0 );
      StTafel.Animiere( 0.3, PositionX, 124, 0, 0 );
      ExecEngine( "GetPortInfos" );
      StGeraetemodus;
      SetzeFokus( StPort, 1 );
    }
    // Back keeps the page's changes, as "Speichern" does.
    Script StZurueckWahl()
    {
      ControllerInputEnable( false );
      ExecEngine( "SavePortInfos" );
      StTafel.Animiere( 0.2, PositionX, 744, 0, 0 );
      Wait( 0.2 );
      ChangeDialog( Optionen );
    }
    Script StPortWahl()
    {
      NDDataSet.InkrementiereIndex( 64:1:1, 203:4 );
      ExecEngine( "GetPortInfos" );
      StGeraetemodus;
    }
    // The save takes the device mode (1:5:1) from the page: the port's own,
    // until "Standard" lists the default bindings' mode.
    Script StGeraetemodus() { NDDataSet.GetDeviceType( 1:5:1, 64:1:1 ); }
    // The next action that has a name: the device's row and the actions
    // without a meaning in the race are passed over (at most 20 rows, so a
    // port that lists nothing ends the search).
    Script StAktionWahl()
    {
      NDDataSet.Gleich( 202:1:43, 20 );
      StAktionSuchen;
    }
    Script StAktionSuchen()
    {
      NDDataSet.InkrementiereIndex( 3:1:14, 101:1 );
      NDDataSet.MinusGleich( 202:1:43, 1 );
      NDDataSet.VarGleichVarInd( 202:1:40, 202:1:41 );
      ScriptWennGleich( StAktionOhneNamen, 202:1:40, "" );
    }
    Script StAktionOhneNamen() { ScriptWennGroesser( StAktionSuchen, 202:1:43, 0 ); }
    // Waits for a button or axis of the port's device for the chosen action.
    // The prompt shows for a frame before the capture waits for the input;
    // the capture fails only on an input bound to another action.
    Script StBelegenWahl()
    {
      NDDataSet.Gleich( 202:1:20, "[60]" );
      Rueckfokus = StBelegen;
      OpenModal( Aufforderung );
      Wait( 0.05 );
      NDDataSet.Gleich( 3:1:15, 0 );
      ExecEngine( "ConfigPort" );
      CloseDialog( Aufforderung );
      SetzeFokus( StBelegen, 1 );
      ScriptWennGleich( StKeineEingabe, 3:1:15, 1 );
    }
    Script StKeineEingabe()
    {
      NDDataSet.Gleich( 202:1:20, "[54]" );
      Rueckfokus = StBelegen;
      OpenModal( Meldung );
      SetzeFokus( MeldungOk, 1 );
    }
    Script StStandardWahl() { ExecEngine( "DefaultPortInfos" ); }
    Script StSpeichernWahl()
    {
      ExecEngine( "SavePortInfos" );
      NDDataSet.Gleich( 202:1:20, "[58]" );
      Rueckfokus = StSpeichern;
      OpenModal( Meldung );
      SetzeFokus( MeldungOk, 1 );
    }
    Event StOeffnen { Launch( StInit ); EventID(1,17,0); }
    Position( 104, 0, 0 );
    Farbe( 16, 36, 40 );
  }
#Titel(StTitel, 25)
#Tafel(StTafel, 124, 80, 600, 380)
#Knopf(StPort, 134, 95, 400, 120, StPortWahl, StZurueckWahl, StAktion)
#Anzeige(StGeraet, 134, 135, 580, 121)
#Knopf(StAktion, 134, 175, 400, 122, StAktionWahl, StZurueckWahl, StBelegen)
#Anzeige(StEinstellung, 134, 215, 580, 123)
#Knopf(StBelegen, 134, 265, 400, 29, StBelegenWahl, StZurueckWahl, StStandard)
#Knopf(StStandard, 134, 305, 400, 42, StStandardWahl, StZurueckWahl, StSpeichern)
#Knopf(StSpeichern, 134, 345, 400, 30, StSpeichernWahl, StZurueckWahl, StZurueck)
#Knopf(StZurueck, 134, 425, 400, 7, StZurueckWahl, StZurueckWahl, StPort)

  // --------------------------------------------------- load and save
  Dialog Spielstaende
  {
    Script SpInit()
    {
      ControllerInputEnable( true );
      SpTafel.PositionX( 744, 0, 0 );
      SpTafel.Animiere( 0.3, PositionX, 124, 0, 0 );
      SpListeAuffrischen;
      SetzeFokus( SpNameAendern, 1 );
    }
    // Without saves the selection reads "no saved games", not the empty cell.
    Script SpListeAuffrischen()
    {
      NDDataSet.ListSaveGames( 110:1:1, "Spielstand.nds", 202:1:2 );
      NDDataSet.AnzahlZeilen( 202:1:8, 110:1 );
      NDDataSet.Gleich( 202:1:4, 1 );
      NDDataSet.Gleich( 202:1:5, "[110:1:[202:1:4]]" );
      SpringeWennGleich( SpKeineListe, 202:1:8, 0 );
      return;
    SpKeineListe:
      NDDataSet.Gleich( 202:1:5, "[59]" );
    }

    Script SpZurueckWahl()
    {
      ControllerInputEnable( false );
      Edit_Cancel();
      SpTafel.Animiere( 0.2, PositionX, 744, 0, 0 );
      Wait( 0.2 );
      ChangeDialog( Hauptmenue );
    }
    // Return takes the typed name, Escape restores the old one. The name
    // becomes a folder: only letters, digits, blanks, "-" and "_" (202:1:23).
    Script SpNameWahl()
    {
      EditFilter_Init( SpNameFeld, 16, 202:1:23 );
      Log( "Spielstandname wird eingegeben" );
    }
    Script SpSpeichernWahl()
    {
      Rueckfokus = SpSpeichern;
      SpringeWennGleich( SpOhneName, 202:1:1, "" );
      NDDataSet.SaveGame_Init( 202:1:2, 202:1:1, false, "" );
      NDDataSet.Export_Init();
      NDDataSet.Export_AddTable( 1 );
      NDDataSet.Export_AddTable( 3 );
      NDDataSet.Export_AddTable( 7 );
      NDDataSet.Export_AddTable( 20 );
      NDDataSet.Export_AddTable( 64 );
      NDDataSet.Export_Start( "Spielstand.nds" );
      SpListeAuffrischen;
      NDDataSet.Gleich( 202:1:20, "[55]" );
      OpenModal( Meldung );
      SetzeFokus( MeldungOk, 1 );
      return;
    SpOhneName:
      NDDataSet.Gleich( 202:1:20, "[57]" );
      OpenModal( Meldung );
      SetzeFokus( MeldungOk, 1 );
    }
    Script SpAuswahlWahl() { NDDataSet.InkrementiereIndex( 202:1:4, 110:1 ); }
    // Without saves the selection shows the list's placeholder, which names
    // no save: Load and Delete say that there is none and touch nothing.
    Script SpLadenWahl()
    {
      Rueckfokus = SpLaden;
      SpringeWennGleich( SpNichtsZuLaden, 202:1:8, 0 );
      NDDataSet.LoadGame_Init( 202:1:2, 202:1:5, false );
      NDDataSet.Merge( "Spielstand.nds" );
      SpracheAnwenden;
      ExecEngine( "SoundVolume" );
      NDDataSet.Gleich( 202:1:20, "[56]" );
      OpenModal( Meldung );
      SetzeFokus( MeldungOk, 1 );
      return;
    SpNichtsZuLaden:
      SpKeineSpielstaende;
    }
    Script SpLoeschenWahl()
    {
      Rueckfokus = SpLoeschen;
      SpringeWennGleich( SpNichtsZuLoeschen, 202:1:8, 0 );
      OpenModal( Frage );
      SetzeFokus( FrageNein, 1 );
      return;
    SpNichtsZuLoeschen:
      SpKeineSpielstaende;
    }
    Script SpKeineSpielstaende()
    {
      NDDataSet.Gleich( 202:1:20, "[59]" );
      OpenModal( Meldung );
      SetzeFokus( MeldungOk, 1 );
    }
    Event SpOeffnen { Launch( SpInit ); EventID(1,17,0); }
    Position( 104, 0, 0 );
    Farbe( 36, 28, 10 );
  }
#Titel(SpTitel, 3)
#Tafel(SpTafel, 124, 80, 600, 380)
#Anzeige(SpNameText, 134, 95, 120, 33)
  Box SpNameRahmen
  {
    Position( 256, 92, 0 );
    Groesse( 300, 28, 0 );
    Farbe( 150, 170, 200 );
  }
  Text SpNameFeld
  {
    Position( 262, 95, 0 );
    Groesse( 290, 24, 0 );
    Farbe( 255, 255, 255 );
    UID( 202:1:1 );
    Font( Menue );
  }
#Knopf(SpNameAendern, 134, 135, 300, 43, SpNameWahl, SpZurueckWahl, SpSpeichern)
#Knopf(SpSpeichern, 134, 175, 300, 30, SpSpeichernWahl, SpZurueckWahl, SpAuswahl)
#Anzeige(SpAnzahl, 134, 225, 580, 132)
#Knopf(SpAuswahl, 134, 265, 300, 131, SpAuswahlWahl, SpZurueckWahl, SpLaden)
#Knopf(SpLaden, 134, 305, 300, 31, SpLadenWahl, SpZurueckWahl, SpLoeschen)
#Knopf(SpLoeschen, 134, 345, 300, 32, SpLoeschenWahl, SpZurueckWahl, SpZurueck)
#Knopf(SpZurueck, 134, 425, 300, 7, SpZurueckWahl, SpZurueckWahl, SpNameAendern)

  // ------------------------------------------------------- soundtrack
  Dialog Musik
  {
    Script MuInit()
    {
      ControllerInputEnable( true );
      MuTafel.PositionX( 744, 0, 0 );
      MuTafel.Animiere( 0.3, PositionX, 124, 0, 0 );
      NDDataSet.ListSoundtracks( 84:1:1 );
      NDDataSet.AnzahlZeilen( 202:1:9, 84:2 );
      NDDataSet.IndexCheckInkrement( 3:1:10, 84:2 );
      SetzeFokus( MuTitelWahl, 1 );
    }
    Script MuZurueckWahl()
    {
      ControllerInputEnable( false );
      MuTafel.Animiere( 0.2, PositionX, 744, 0, 0 );
      Wait( 0.2 );
      ChangeDialog( Hauptmenue );
    }
    Script MuTitelWahlen() { NDDataSet.InkrementiereIndex( 3:1:10, 84:2 ); }
    Script MuSpielenWahl() { ExecEngine( "PlayTrack" ); }
    Script MuAlleWahl() { ExecEngine( "CheckPlayList" ); ExecEngine( "StartPlayList" ); }
    Script MuStopWahl() { ExecEngine( "StopMusic" ); }
    Event MuOeffnen { Launch( MuInit ); EventID(1,17,0); }
    Position( 104, 0, 0 );
    Farbe( 28, 12, 40 );
  }
#Titel(MuTitel, 4)
#Tafel(MuTafel, 124, 80, 600, 380)
#Anzeige(MuAnzahl, 134, 95, 580, 141)
#Knopf(MuTitelWahl, 134, 135, 580, 140, MuTitelWahlen, MuZurueckWahl, MuSpielen)
#Knopf(MuSpielen, 134, 185, 580, 39, MuSpielenWahl, MuZurueckWahl, MuAlle)
#Knopf(MuAlle, 134, 225, 580, 44, MuAlleWahl, MuZurueckWahl, MuStop)
#Knopf(MuStop, 134, 265, 580, 40, MuStopWahl, MuZurueckWahl, MuZurueck)
#Knopf(MuZurueck, 134, 425, 580, 7, MuZurueckWahl, MuZurueckWahl, MuTitelWahl)

  // ------------------------------------------------- while a race runs
  Dialog RennSeite
  {
    Position( 104, 0, 0 );
    Farbe( 0, 0, 0 );
    Sichtbar( false );
  }

  // --------------------------------------------- while a race loads
  Dialog LadeSeite
  {
    Position( 104, 0, 0 );
    Farbe( 8, 8, 24 );
  }
#Titel(LdTitel, 150)
  Text LdStrecke
  {
    Position( 184, 220, 0 );
    Groesse( 480, 30, 0 );
    Farbe( 190, 200, 220 );
    UID( 201:1:151 );
    Font( Menue );
    HAlign( 1 );
  }

  // ------------------------------------------------- the in-race menu
  // The race is paused behind it; the answer goes to 3:1:2 (1 resume,
  // 2 restart), the options back to table 64, which the race reads on resume.
  // The options are saved as a switch changes and as the page is left (the
  // volumes' steps), so a game that ends in the race still keeps them.
  Dialog RennMenue
  {
    // A player's menu button opens the page while the other players still
    // steer, before it has been drawn: a stick that crosses into a direction
    // in this frame was meant for the race and must not move the focus off
    // "Weiter". The controllers reach the page from its next frame on.
    Script RmInit()
    {
      SetzeFokus( RmWeiter, 1 );
      Wait( 0 );
      ControllerInputEnable( true );
    }
    Script RmWeiterWahl()
    {
      ControllerInputEnable( false );
      ExecEngine( "SoundVolume" );
      OptionenSpeichern;
      NDDataSet.Gleich( 3:1:2, 1 );
      ChangeDialog( RennSeite );
    }
    Script RmNeustartWahl()
    {
      ControllerInputEnable( false );
      ExecEngine( "SoundVolume" );
      OptionenSpeichern;
      NDDataSet.Gleich( 3:1:2, 2 );
      ChangeDialog( RennSeite );
    }
    Script RmBeendenWahl()
    {
      ControllerInputEnable( false );
      OptionenSpeichern;
      // Quit: the race gives no points.
      NDDataSet.Gleich( 202:1:35, 1 );
      RennenBeendet;
    }
    Script RmAnsichtWahl() { NDDataSet.InkrementiereIndex( 64:1:10, 203:6 ); OptionenSpeichern; }
    Script RmHilfeWahl()
    {
      NDDataSet.InkrementiereIndex( 202:1:30, 203:7 );
      NDDataSet.VarGleichVarInd( 64:2:1, 202:1:31 );
      // The assist level for the race: the row of the list, one above it.
      NDDataSet.Gleich( 64:1:8, 202:1:30 );
      OptionenSpeichern;
    }
    Event RmOeffnen { Launch( RmInit ); EventID(1,17,0); }
    Position( 104, 0, 0 );
    Farbe( 20, 30, 60 );
    // The race shows through; only the page's ground covers it.
    Alpha( 0 );
  }
#Grund(RmTafel, 224, 60, 400, 380, 20, 30, 60)
  Text RmTitel
  {
    Position( 224, 66, 0 );
    Groesse( 400, 30, 0 );
    Farbe( 255, 255, 255 );
    UID( 201:1:154 );
    Font( Menue );
    HAlign( 1 );
  }
#Knopf(RmWeiter, 244, 102, 360, 155, RmWeiterWahl, RmWeiterWahl, RmNeustart)
#Knopf(RmNeustart, 244, 132, 360, 156, RmNeustartWahl, RmWeiterWahl, RmBeenden)
#Knopf(RmBeenden, 244, 162, 360, 157, RmBeendenWahl, RmWeiterWahl, RmEffekte)
#Regler(RmEffekte, 244, 194, 218, 494, 524, 64:1:13, 110, RmWeiterWahl)
#Regler(RmMusik, 244, 242, 266, 494, 524, 64:1:14, 111, RmWeiterWahl)
#Regler(RmUmgebung, 244, 290, 314, 494, 524, 64:1:15, 112, RmWeiterWahl)
#Knopf(RmAnsicht, 244, 346, 360, 152, RmAnsichtWahl, RmWeiterWahl, RmHilfe)
#Knopf(RmHilfe, 244, 380, 360, 153, RmHilfeWahl, RmWeiterWahl, RmWeiter)

  // --------------------------------------- a controller went missing
  Dialog AnschlussWahl
  {
    // The race opens the page as a controller goes, while the other players
    // still steer: as on the in-race menu, a stick that crosses into a
    // direction in the frame the page opens must not move the focus off the
    // first port. The controllers reach the page from its next frame on.
    Script AwInit()
    {
      SetzeFokus( AwPort1, 1 );
      Wait( 0 );
      ControllerInputEnable( true );
    }
    Script AwWahl()
    {
      ControllerInputEnable( false );
      NDDataSet.Gleich( 3:1:2, 1 );
      ChangeDialog( RennSeite );
    }
    Script AwPort1Wahl() { NDDataSet.Gleich( 64:1:1, 1 ); AwWahl; }
    Script AwPort2Wahl() { NDDataSet.Gleich( 64:1:1, 2 ); AwWahl; }
    Script AwPort3Wahl() { NDDataSet.Gleich( 64:1:1, 3 ); AwWahl; }
    Script AwPort4Wahl() { NDDataSet.Gleich( 64:1:1, 4 ); AwWahl; }
    // Escape takes the focus to "quit race": no port is chosen unasked.
    Script AwZurueck() { SetzeFokus( AwBeenden, 1 ); }
    Script AwBeendenWahl()
    {
      ControllerInputEnable( false );
      RennenBeendet;
    }
    Event AwOeffnen { Launch( AwInit ); EventID(1,17,0); }
    Position( 104, 0, 0 );
    Farbe( 80, 30, 30 );
    // The race shows through; only the page's ground covers it.
    Alpha( 0 );
  }
#Grund(AwTafel, 224, 100, 400, 320, 80, 30, 30)
  Text AwText
  {
    Position( 234, 110, 0 );
    Groesse( 380, 80, 0 );
    Farbe( 255, 255, 255 );
    UID( 201:1:165 );
    Font( Menue );
    WordWrap( true );
  }
#KnopfMitte(AwPort1, 324, 200, 200, 191, AwPort1Wahl, AwZurueck, AwPort2)
#KnopfMitte(AwPort2, 324, 240, 200, 192, AwPort2Wahl, AwZurueck, AwPort3)
#KnopfMitte(AwPort3, 324, 280, 200, 193, AwPort3Wahl, AwZurueck, AwPort4)
#KnopfMitte(AwPort4, 324, 320, 200, 194, AwPort4Wahl, AwZurueck, AwBeenden)
#KnopfMitte(AwBeenden, 324, 370, 200, 157, AwBeendenWahl, AwZurueck, AwPort1)

  // -------------------------------------------------------- results
  Dialog Ergebnis
  {
    // The race opens the page while the players still drive, before the
    // page has been drawn: a stick that crosses into a direction in this
    // frame steered a car and must not move the focus to the replay. The
    // controllers reach the page from its next frame on.
    Script ErInit()
    {
      // A mission's outcome under the places (the race writes it as the page opens).
      ErMission.Sichtbar( false );
      ScriptWennGroesser( ErMissionZeigen, 20:1:16, 0 );
      SetzeFokus( ErZurueck, 1 );
      Wait( 0 );
      ControllerInputEnable( true );
    }
    Script ErMissionZeigen() { ErMission.Sichtbar( true ); }
    Script ErReplayWahl()
    {
      ControllerInputEnable( false );
      ExecEngine( "ReplayAfterRace" );
      ChangeDialog( RennSeite );
    }
    Script ErZurueckWahl()
    {
      ControllerInputEnable( false );
      ExecEngine( "UnLoadEngine" );
      ChangeDialog( Hauptmenue );
    }
    Event ErOeffnen { Launch( ErInit ); EventID(1,17,0); }
    Position( 104, 0, 0 );
    Farbe( 16, 24, 56 );
    // The race shows through; only the page's ground covers it.
    Alpha( 0 );
  }
#Grund(ErTafel, 114, 20, 620, 440, 16, 24, 56)
#Titel(ErTitel, 158)
// The columns as wide as their widest text in either language and a gap of
// at least 7 units: "Pos", the longest driver and car names, times with
// minutes of three digits in the narrower letters ("999:59.99"), a gap
// behind the leader ("999:59.99+"), "Punkte". The letters scale with the
// page's units, so the gaps hold at every resolution (at 640 x 480 a unit
// is a pixel).
#Anzeige(ErKopfPlatz, 126, 96, 41, 159)
#Anzeige(ErKopfName, 167, 96, 80, 33)
#Anzeige(ErKopfAuto, 247, 96, 130, 11)
#Anzeige(ErKopfZeit, 377, 96, 88, 160)
#Anzeige(ErKopfBeste, 465, 96, 88, 161)
#Anzeige(ErKopfAbstand, 553, 96, 100, 162)
#Anzeige(ErKopfPunkte, 653, 96, 69, 163)
#ErZeile(1, 126)
#ErZeile(2, 156)
#ErZeile(3, 186)
#ErZeile(4, 216)
#ErZeile(5, 246)
#ErZeile(6, 276)
#ErZeile(7, 306)
#ErZeile(8, 336)
#Anzeige(ErMission, 126, 366, 500, 126)
#KnopfMitte(ErReplay, 224, 400, 200, 166, ErReplayWahl, ErZurueckWahl, ErZurueck)
#KnopfMitte(ErZurueck, 424, 400, 200, 7, ErZurueckWahl, ErZurueckWahl, ErReplay)

  // ------------------------------------- message and question dialogs
  Dialog Meldung
  {
    Script MeldungZu()
    {
      CloseDialog( Meldung );
      SetzeFokus( Rueckfokus, 1 );
    }
    Position( 214, 170, 0 );
    Groesse( 420, 140, 0 );
    Farbe( 60, 64, 100 );
  }
  Text MeldungText
  {
    Position( 224, 180, 0 );
    Groesse( 400, 80, 0 );
    Farbe( 255, 255, 255 );
    UID( 202:1:20 );
    Font( Menue );
    WordWrap( true );
  }
#KnopfMitte(MeldungOk, 364, 275, 120, 38, MeldungZu, MeldungZu, MeldungOk)
  // The prompt of a binding capture: no button, it closes when the capture ends.
  Dialog Aufforderung
  {
    Position( 214, 170, 0 );
    Groesse( 420, 140, 0 );
    Farbe( 40, 70, 60 );
  }
  Text AufforderungText
  {
    Position( 224, 190, 0 );
    Groesse( 400, 100, 0 );
    Farbe( 255, 255, 255 );
    UID( 202:1:20 );
    Font( Menue );
    WordWrap( true );
  }
  Dialog Frage
  {
    Script FrageJaWahl()
    {
      NDDataSet.DeleteSaveGame( 202:1:2, 202:1:5, false );
      CloseDialog( Frage );
      SpListeAuffrischen;
      SetzeFokus( Rueckfokus, 1 );
    }
    Script FrageNeinWahl()
    {
      CloseDialog( Frage );
      SetzeFokus( Rueckfokus, 1 );
    }
    Position( 214, 170, 0 );
    Groesse( 420, 140, 0 );
    Farbe( 100, 40, 40 );
  }
#Anzeige(FrageText, 224, 185, 400, 35)
#KnopfMitte(FrageJa, 274, 265, 120, 36, FrageJaWahl, FrageNeinWahl, FrageNein)
#KnopfMitte(FrageNein, 454, 265, 120, 37, FrageNeinWahl, FrageNeinWahl, FrageJa)

  // ----------------------------------------------------- mouse pointer
  // An arrow whose tip, the image's top left corner, is the mouse position.
  Image Mauszeiger
  {
    Groesse( 16, 24, 0 );
    Bitmap( ZeigerBild );
  }

  // -------------------------------------------------------- resources
  Font Menue
  {
    Pfad( "Fonts\\menue.fnt" );
    BuchstabenSkalierung( 100, 100, 100 );
  }
  Bitmap LogoBild
  {
    Pfad( "Bilder\\logo.tga" );
  }
  Bitmap ZeigerBild
  {
    Pfad( "Bilder\\zeiger.tga" );
  }
  // The sample world as the content builder films it.
  Bitmap HintergrundBild
  {
    Pfad( "Bilder\\hintergrund.tga" );
  }
  Video IntroFilm
  {
    Pfad( "Videos\\film.avi" );
  }
  // The menus' sounds: the focus moves, a choice, back, a slider step.
  Sound KlangFokus
  {
    Pfad( "Sounds\\fokus.wav" );
  }
  Sound KlangWahl
  {
    Pfad( "Sounds\\wahl.wav" );
  }
  Sound KlangZurueck
  {
    Pfad( "Sounds\\zurueck.wav" );
  }
  Sound KlangSchritt
  {
    Pfad( "Sounds\\schritt.wav" );
  }

  Hierarchie
  {
    Intro
    Hauptmenue
    :HmHintergrund
    :HmTitel
    :HmTafel
    ::HmRennen
    ::HmOptionen
    ::HmSpeicher
    ::HmMusik
    ::HmDemo
    ::HmAbspann
    ::HmBeenden
    :HmLogo
    Rennen
    :RnTitel
    :RnTafel
    ::RnModus
    ::RnStrecke
    ::RnAuto
    ::RnLack
    ::RnFelgen
    ::RnGegner
    ::RnRunden
    ::RnWetter
    ::RnVerkehr
    ::RnStart
    ::RnZurueck
    :RnHinweis
    :RnAutoRahmen
    :RnAutoBild
    :RnBoden
    Optionen
    :OpTitel
    :OpTafel
#ReglerKinder(OpEffekte)
#ReglerKinder(OpMusik)
#ReglerKinder(OpUmgebung)
    ::OpTrenner
    ::OpSprache
    ::OpMeilen
    ::OpKarte
    ::OpAutomatik
    ::OpSchaden
    ::OpSteuerung
    ::OpHud
    ::OpLinie
    ::OpTraining
    ::OpZeiger
    ::OpWiederholung
    ::OpZurueck
    Steuerung
    :StTitel
    :StTafel
    ::StPort
    ::StGeraet
    ::StAktion
    ::StEinstellung
    ::StBelegen
    ::StStandard
    ::StSpeichern
    ::StZurueck
    Spielstaende
    :SpTitel
    :SpTafel
    ::SpNameText
    ::SpNameRahmen
    ::SpNameFeld
    ::SpNameAendern
    ::SpSpeichern
    ::SpAnzahl
    ::SpAuswahl
    ::SpLaden
    ::SpLoeschen
    ::SpZurueck
    Musik
    :MuTitel
    :MuTafel
    ::MuAnzahl
    ::MuTitelWahl
    ::MuSpielen
    ::MuAlle
    ::MuStop
    ::MuZurueck
    RennSeite
    LadeSeite
    :LdTitel
    :LdStrecke
    RennMenue
    :RmTafel
    ::RmTitel
    ::RmWeiter
    ::RmNeustart
    ::RmBeenden
#ReglerKinder(RmEffekte)
#ReglerKinder(RmMusik)
#ReglerKinder(RmUmgebung)
    ::RmAnsicht
    ::RmHilfe
    AnschlussWahl
    :AwTafel
    ::AwText
    ::AwPort1
    ::AwPort2
    ::AwPort3
    ::AwPort4
    ::AwBeenden
    Ergebnis
    :ErTafel
    :ErTitel
    :ErKopfPlatz
    :ErKopfName
    :ErKopfAuto
    :ErKopfZeit
    :ErKopfBeste
    :ErKopfAbstand
    :ErKopfPunkte
#ErZeileKinder(1)
#ErZeileKinder(2)
#ErZeileKinder(3)
#ErZeileKinder(4)
#ErZeileKinder(5)
#ErZeileKinder(6)
#ErZeileKinder(7)
#ErZeileKinder(8)
    :ErMission
    :ErReplay
    :ErZurueck
    Meldung
    :MeldungText
    :MeldungOk
    Aufforderung
    :AufforderungText
    Frage
    :FrageText
    :FrageJa
    :FrageNein
  }
  RessourceHierarchie
  {
    Menue
    LogoBild
    ZeigerBild
    HintergrundBild
    IntroFilm
    KlangFokus
    KlangWahl
    KlangZurueck
    KlangSchritt
  }
  StartDialog( Intro );
  RessourcenPfad( "Daten" );
  DatensetPfad( "runtime.nds" );
  stdTable( 200:1:0 );
  EnableMouse( true );
  // No dump file and no placeholders or reference errors on the player's screen.
  EnableLogging( false );
  EnableDebugKeys( false );
  MausObjekt( Mauszeiger );
  // Return and a left click choose like pad button 1; Escape goes back like pad button 2.
  MapEvent((4,1,2),(2,1,2));
  MapEvent((3,1,2),(2,1,2));
  MapEvent((4,132,2),(2,2,2));
  // Left and Right let go step a value as the pad's left and right do.
  MapEvent((4,11,1),(2,11,1));
  MapEvent((4,12,1),(2,12,1));
}
)MNU";
}

}  // namespace content
