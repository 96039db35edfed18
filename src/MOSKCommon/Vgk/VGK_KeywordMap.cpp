/*
 * Holds the state shared by keyword registration and the tokenizer, together with the tables of
 * words that the classes register. A class's GetClassToken fetches its table through one of the
 * KeywordSpecs functions and receives token numbers in the same order, so a word's place in its
 * table is also its cache index. The larger name arrays list words by group and mostly serve as
 * plain lists; only the data-set table is built from one of them. TokenTrieInsert adds texts to
 * the prefix tree and TokenTrieMatch walks it, so texts have to be inserted before they can be
 * found.
 */
#include "MOSKCommon/Vgk/VGK_KeywordMap.h"

namespace VGK {

// A std::map leaves its items in place when others are added, so pointers to them, such as those
// in the prefix tree, stay valid until the item itself is erased.
KeywordMapType KeywordMap;
// Starts above 0 because the class caches use 0 for "not registered yet".
std::uint16_t NextTokenNumber = 28;
TokenTrieNode TokenTrie;

// Texts with a common beginning share nodes: "<" and "<=" use the same first node, and each sets
// Entry on the node of its last character. Inserting a text again replaces its entry. An empty
// text would set the root's entry, which TokenTrieMatch returns whenever the first character
// matches nothing.
void TokenTrieInsert(std::string_view text, KeywordMapItem* entry) {
  TokenTrieNode* node = &TokenTrie;
  for (char ch : text) {
    // The key is the byte as 0 to 255, so \xf6 is found under 246 whether char is signed or not.
    // The lookup creates an empty slot for a new character, which the next line fills.
    auto& child = node->Children[static_cast<unsigned char>(ch)];
    if (!child) child = std::make_unique<TokenTrieNode>();
    node = child.get();
  }
  node->Entry = entry;
}

// Goes as deep as the characters allow and does not back up to the last complete text. If only "<"
// and "<<=" were inserted, "<<a" would return the position after "<<" with a null entry, not the
// match for "<". An empty range returns first and the root's entry.
std::pair<const char*, const KeywordMapItem*> TokenTrieMatch(const char* first, const char* last) {
  const TokenTrieNode* node = &TokenTrie;
  while (first < last) {
    auto it = node->Children.find(static_cast<unsigned char>(*first));
    if (it == node->Children.end()) break;
    node = it->second.get();
    ++first;
  }
  return {first, node->Entry};
}

// Grouped by class, but not in registration order: Tabstop comes after MoveDelta here and before
// it in kElement. An index into this array is therefore no cache index. If a word is removed
// without lowering the array size, the last pointer becomes null.
const char* const ElementKeywords[68] = {
    // CQ_Dialog
    "Port", "Focus", "UseFocus", "FocusActive", "Modal",
    // CQ_Element
    "Position", "PositionX", "PositionY", "MoveDeltaX", "MoveDeltaY", "Farbe", "Alpha", "Sichtbar", "Verlauf",
    "VerlaufsRichtung", "ZweiteFarbe", "Schatten", "SchattenOffset", "SchattenAlpha", "SchattenFarbe", "MoveDelta",
    "AnimiereDelta", "Animiere", "Tabstop",
    // CQ_Line, CQ_AbstractRectangular, CQ_Box
    "EndPosition", "Groesse", "Filled",
    // CQ_Image
    "BitmapSkalieren", "ExecEngine",
    // CQ_Text
    "String", "HAlign", "VAlign", "WordWrap", "DistanzSkalierung", "Skalieren",
    // CQ_VideoBox
    "VideoSkalieren", "VideoPlay", "VideoPlayNext", "VideoStop", "VideoPause", "VideoPauseOn", "VideoPauseOff",
    "VideoLoad", "VideoLoadList", "VideoLoadNext", "VideoUnload",
    // Event names: documentation only, never registered.
    "MouseIn", "MouseOut", "MouseMove", "LButtonDown", "LButtonUp", "LButtonDblClick", "RButtonDown", "RButtonUp",
    "RButtonDblClick", "KeyDown", "KeyUp", "InitDialog", "ExitDialog", "GetFocus", "LostFocus", "Btn1Down", "Btn1Up",
    "Btn2Down", "Btn2Up",
    // CQ_Event
    "Launch", "Enable", "EventID"};

// The order matters here, unlike in the other name arrays: DataSetSpecs copies entries 1 to 75 as
// they stand, so moving a word also moves its cache index.
const char* const DataSetCommandKeywords[76] = {
    "",  // the dump's log line puts it in front of the path
    "Inkrementiere", "Dekrementiere", "Gleich", "PlusGleich", "MinusGleich", "DurchGleich", "MalGleich",
    "InkrementiereMax", "DekrementiereMin", "Save", "Load", "Merge", "MergeTables", "Dump", "DumpTabelle",
    "DumpSpalte", "stdUID", "Sort_Init", "Sort_AddKrit", "Sort_Start", "Row_Add", "Row_Insert", "Row_Erase",
    "Export_Init", "Export_AddTable", "Export_AddColumn", "Export_Start", "Filter", "Kopiere", "KopiereInhalte",
    "GetTime", "InkrementiereIndex", "DekrementiereIndex", "VarGleichVarInd", "VarIndGleichVar",
    "VarIndGleichVarInd", "AnzahlZeilen", "VarIndPlusGleich", "VarIndMinusGleich", "VarIndDurchGleich",
    "VarIndMalGleich", "SpalteGleichSpalte", "SpalteGleichSpalteInd", "SpalteIndGleichSpalte",
    "SpalteIndGleichSpalteInd", "InkrementiereIndexMax", "DekrementiereIndexMin", "IndexCheckGleich",
    "IndexCheckDekrement", "IndexCheckInkrement", "GetWideScreenFlag", "GetLanguageCode", "SetTableSize",
    "FilterRegister", "ClearTabelle", "ClearSpalte", "SummeSpalte", "GetIndex", "Row_Copy", "GetMemoryDeviceInfo",
    "ListSaveGames", "LoadGame_Init", "SaveGame_Init", "LaunchDashboard", "GetLaunchInfo", "GetInUsePort",
    "DeleteSaveGame", "Ersetze", "GetDeviceType", "GetLastError", "GetLastErrorString", "ListSoundtracks",
    "GetControllerInfo", "CutStringsSpalte", "AddStringsSpalte"};

// Holds the 56 words of kProcess in a different order, plus the marker at the end, which kProcess
// leaves out.
const char* const ScriptCommandKeywords[57] = {
    "OpenDialog", "OpenModal", "CloseDialog", "ChangeDialog", "Exit", "Wait", "EndProcess", "CreateProcess",
    "return", "goto", "owner", "caller", "break", "SpringeWennGleichNull", "SpringeWennUngleichNull",
    "SpringeWennGleich", "SpringeWennUngleich", "SpringeWennKleiner", "SpringeWennGroesser", "SetzeFokus", "Log",
    "ScreenShot", "Store_Backup", "Recall_Backup", "Release_Backup", "GetNextSibling", "GetFirstChild", "GetParent",
    "GetAnyNext", "ExecEngine", "SetCaller", "UnloadRessources", "FilterPorts", "SignalSet", "SignalWait",
    "ScriptWennGleich", "ScriptWennGroesser", "ScriptWennKleiner", "ScriptWennUngleich", "global", "DumpVars",
    "ControllerInputEnable", "Trace", "Edit_Init", "EditFilter_Init", "Edit_Insert", "Edit_Okay", "Edit_Cancel",
    "Edit_Clear", "Cursor_Backspace", "Cursor_Delete", "Cursor_Next", "Cursor_Previous", "Cursor_Pos1",
    "Cursor_End", "Ahne", "***DEADBEEF***"};

// DatensetName appears only here and not in kProject, so it is not registered with the project's
// words. The \xf6 is a single byte; project text that encodes this letter as two bytes in UTF-8
// does not match the keyword.
const char* const ProjectSettingKeywords[22] = {
    "Hierarchie", "RessourcenPfad", "RessourceHierarchie", "StartDialog", "Aufl\xf6sung", "DatensetPfad",
    "DatensetName", "MausObjekt", "stdTable", "Fullscreen", "EnableLogging", "EnableDebugKeys", "EnableMouse",
    "MapEvent", "Resolution", "PCResolution", "MultiDisplayFlag", "WideScreenFlag", "DisplaySize4x3",
    "DisplayOffset4x3", "DisplaySize16x9", "DisplayOffset16x9"};

const char* const SliderKeywords[11] = {"MinValue", "MaxValue",  "StepValue", "ButtonID", "MinArrowID", "MaxArrowID",
                                        "Vertical", "UIDMin",    "UIDMax",    "Balken",   "SliderActive"};

namespace {

constexpr KeywordAttributes P = kAttrProperty;
constexpr KeywordAttributes C = kAttrCommand;

// In this and the following tables the position of a word decides which cache receives its number.
// A word inserted in the middle shifts all later ones, and the class's GetClassToken has to
// follow.
const KeywordSpec kDialog[] = {{"Port", P}, {"Focus", P}, {"UseFocus", P}, {"FocusActive", P}, {"Modal", P}};
// The three animation words are commands of the element, not values.
const KeywordSpec kElement[] = {
    {"Position", P},      {"PositionX", P},      {"PositionY", P},   {"MoveDeltaX", P},       {"MoveDeltaY", P},
    {"Farbe", P},         {"Alpha", P},          {"Sichtbar", P},    {"Verlauf", P},          {"VerlaufsRichtung", P},
    {"ZweiteFarbe", P},   {"Schatten", P},       {"SchattenOffset", P}, {"SchattenAlpha", P}, {"SchattenFarbe", P},
    {"Tabstop", P},       {"MoveDelta", C},      {"Animiere", C},    {"AnimiereDelta", C}};
const KeywordSpec kLine[] = {{"EndPosition", P}};
const KeywordSpec kAbstractRectangular[] = {{"Groesse", P}};
const KeywordSpec kBox[] = {{"Filled", P}};
// ExecEngine is also in kProcess, there as a command. The keyword map is keyed by text, so both
// uses share one item and one token number.
const KeywordSpec kImage[] = {{"BitmapSkalieren", P}, {"ExecEngine", P}};
// String is also the name of a registered class, so this property and that class share one item in
// the map.
const KeywordSpec kText[] = {{"String", P},   {"HAlign", P},           {"VAlign", P},
                             {"WordWrap", P}, {"DistanzSkalierung", P}, {"Skalieren", P}};
const KeywordSpec kVideoBox[] = {{"VideoSkalieren", P}, {"VideoLoad", P},     {"VideoLoadList", P},
                                 {"VideoLoadNext", P},  {"VideoPlay", P},     {"VideoPlayNext", P},
                                 {"VideoStop", P},      {"VideoPause", P},    {"VideoPauseOn", P},
                                 {"VideoPauseOff", P},  {"VideoUnload", P}};
// CQ_Event::GetClassToken reads these as caches 0, 1 and 2; swapping Launch and Enable would make
// each be read as the other.
const KeywordSpec kEvent[] = {{"Launch", P}, {"Enable", P}, {"EventID", P}};
const KeywordSpec kProject[] = {
    {"RessourcenPfad", P},   {"RessourceHierarchie", P}, {"StartDialog", P},      {"Aufl\xf6sung", P},
    {"DatensetPfad", P},     {"MausObjekt", P},          {"stdTable", P},         {"Hierarchie", P},
    {"Fullscreen", P},       {"EnableLogging", P},       {"EnableDebugKeys", P},  {"EnableMouse", P},
    {"MapEvent", P},         {"Resolution", P},          {"PCResolution", P},     {"MultiDisplayFlag", P},
    {"WideScreenFlag", P},   {"DisplaySize4x3", P},      {"DisplayOffset4x3", P}, {"DisplaySize16x9", P},
    {"DisplayOffset16x9", P}};
const KeywordSpec kSlider[] = {{"MinValue", P},   {"MaxValue", P},   {"StepValue", P}, {"ButtonID", P},
                               {"MinArrowID", P}, {"MaxArrowID", P}, {"Vertical", P},  {"UIDMin", P},
                               {"UIDMax", P},     {"Balken", P},     {"SliderActive", P}};
const KeywordSpec kProcess[] = {
    {"OpenDialog", C},         {"OpenModal", C},           {"CloseDialog", C},       {"ChangeDialog", C},
    {"Exit", C},               {"Wait", C},                {"EndProcess", C},        {"CreateProcess", C},
    {"return", C},             {"goto", C},                {"owner", C},             {"caller", C},
    {"break", C},              {"Log", C},                 {"ScreenShot", C},        {"SpringeWennGleich", C},
    {"SpringeWennUngleich", C}, {"SpringeWennKleiner", C}, {"SpringeWennGroesser", C}, {"SpringeWennGleichNull", C},
    {"SpringeWennUngleichNull", C}, {"SetzeFokus", C},     {"Store_Backup", C},      {"Recall_Backup", C},
    {"Release_Backup", C},     {"GetNextSibling", C},      {"GetFirstChild", C},     {"GetParent", C},
    {"GetAnyNext", C},         {"ExecEngine", C},          {"SetCaller", C},         {"UnloadRessources", C},
    {"FilterPorts", C},        {"SignalSet", C},           {"SignalWait", C},        {"ScriptWennGleich", C},
    {"ScriptWennGroesser", C}, {"ScriptWennKleiner", C},   {"ScriptWennUngleich", C}, {"global", C},
    {"DumpVars", C},           {"ControllerInputEnable", C}, {"Trace", C},           {"Edit_Init", C},
    {"EditFilter_Init", C},    {"Edit_Insert", C},         {"Edit_Okay", C},         {"Edit_Cancel", C},
    {"Cursor_Backspace", C},   {"Cursor_Delete", C},       {"Cursor_Next", C},       {"Cursor_Previous", C},
    {"Cursor_Pos1", C},        {"Cursor_End", C},          {"Edit_Clear", C},        {"Ahne", C}};

// The data-set commands: the group without its leading empty text.
struct DataSetSpecs {
  // One less than DataSetCommandKeywords, whose empty first text must not become a keyword.
  KeywordSpec Items[75];
  DataSetSpecs() {
    // The shift by one puts "Inkrementiere" (index 1) at 0 and "AddStringsSpalte" (index 75) at
    // 74.
    for (int i = 0; i < 75; ++i) Items[i] = {DataSetCommandKeywords[i + 1], kAttrCommand};
  }
};

}  // namespace

// The spans refer to arrays that live as long as the program, so callers may keep them. Their
// length follows the table, but the caller's cache array does not: a fourth event word would need
// more than the caches[3] in CQ_Event::GetClassToken.
std::span<const KeywordSpec> DialogKeywordSpecs() { return kDialog; }
std::span<const KeywordSpec> ElementKeywordSpecs() { return kElement; }
std::span<const KeywordSpec> LineKeywordSpecs() { return kLine; }
std::span<const KeywordSpec> AbstractRectangularKeywordSpecs() { return kAbstractRectangular; }
std::span<const KeywordSpec> BoxKeywordSpecs() { return kBox; }
std::span<const KeywordSpec> ImageKeywordSpecs() { return kImage; }
std::span<const KeywordSpec> TextKeywordSpecs() { return kText; }
std::span<const KeywordSpec> VideoBoxKeywordSpecs() { return kVideoBox; }
std::span<const KeywordSpec> EventKeywordSpecs() { return kEvent; }
std::span<const KeywordSpec> ProjectKeywordSpecs() { return kProject; }
std::span<const KeywordSpec> SliderKeywordSpecs() { return kSlider; }
std::span<const KeywordSpec> ProcessKeywordSpecs() { return kProcess; }
std::span<const KeywordSpec> DataSetKeywordSpecs() {
  // Built on the first call and kept. It has to be static, because the returned span points into
  // it.
  static const DataSetSpecs specs;
  return specs.Items;
}

// UID stands well after Event, yet event blocks use its token number; this works because all the
// classes are registered before any text is tokenized.
const char* const RegisteredClassOrder[37] = {
    "ParsableObject", "NamedObject", "Ressource", "Bitmap",     "Font",       "Playable", "Video",    "Sound",
    "Folder",         "ScriptOwner", "Script",    "Event",      "Project",    "Element",  "Line",     "AbstractRectangular",
    "Box",            "Dialog",      "AbstractBitmapped", "Image", "VideoBox", "Text",    "Slider",   "Property",
    "String",         "Vector",      "Int",       "Identifier", "bool",       "float",    "UID",      "Processor",
    "Process",        "NDDataSet",   "NDTabelle", "Variant",    "List"};

}  // namespace VGK
