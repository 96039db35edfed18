/*
 * Shows the setup tool's main and advanced dialogs with wxWidgets and lets a text script work them
 * in place of a user. A WxDialog builds its window from a table of controls, turns toolkit events
 * into DialogMessage calls to a dialog procedure, and gives that procedure the DialogControls
 * calls to read and change controls by id. WxShell owns the main dialog, runs the event loop and
 * the message boxes, and steps through the script on a timer. RunSetupTool starts the toolkit,
 * hands a shell to SetupMain and cleans the toolkit up only after the shell is gone.
 */
#include "setup/wx/SetupWx.h"

#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "setup/SetupDialogs.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/datetime.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/msgdlg.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/valtext.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- Texts: the tool's texts are Windows-1252 bytes ------------------------------------------

wxString FromBytes(const std::string& s) { return wxString(s.c_str(), wxCSConv(wxFONTENCODING_CP1252)); }

std::string ToBytes(const wxString& s) {
  // The buffer must outlive the copy below. When the conversion yields no data the result is an
  // empty string, since a std::string must not be built from null.
  const wxCharBuffer b = s.mb_str(wxCSConv(wxFONTENCODING_CP1252));
  return b.data() ? std::string(b.data()) : std::string();
}

// ---- Layout ----------------------------------------------------------------------------------

enum class Kind { Static, StaticCentre, Separator, List, Button, DefaultButton, Check, HiddenCheck, DigitEdit, ReadOnlyEdit };

// One row of a dialog table. The id is both the toolkit's window id and the key by which the
// dialog procedure and the script find the control; a row with -1 cannot be reached later.
struct ControlLayout {
  int id;  // -1: none
  Kind kind;
  const char* text;
  int x, y, w, h;  // dialog units
};

// Rows are created in this order, which also sets the order in which the Tab key visits them. The
// 145 given as height of the lists is not used for the closed control.
const ControlLayout kMainControls[] = {
    {1015, Kind::StaticCentre, "", 10, 5, 200, 8},
    {-1, Kind::Separator, "", 10, 15, 200, 1},
    {1023, Kind::Static, "Resolution:", 10, 20, 80, 8},
    {1000, Kind::List, "", 10, 30, 80, 145},
    {1010, Kind::Button, "->", 100, 30, 15, 14},
    {1024, Kind::Static, "Windowed size:", 125, 20, 70, 8},
    {1008, Kind::DigitEdit, "", 125, 30, 30, 12},
    {-1, Kind::Static, "X", 160, 32, 8, 8},
    {1009, Kind::ReadOnlyEdit, "", 170, 30, 30, 12},
    {1025, Kind::Static, "Texture Resolution:", 10, 45, 100, 8},
    {1002, Kind::List, "", 10, 55, 80, 145},
    {1026, Kind::Static, "Envmap Refresh Rate:", 115, 45, 100, 8},
    {1034, Kind::List, "", 115, 55, 90, 145},
    {1027, Kind::Static, "Viewing Distance:", 10, 70, 100, 8},
    {1019, Kind::List, "", 10, 80, 80, 145},
    {1028, Kind::Static, "Grass Details:", 115, 70, 100, 8},
    {1020, Kind::List, "", 115, 80, 90, 145},
    {1029, Kind::Static, "3D Car Shadow:", 10, 95, 100, 8},
    {1021, Kind::List, "", 10, 105, 80, 145},
    {-1, Kind::Separator, "", 10, 123, 200, 1},
    {1001, Kind::Check, "Fullscreen", 10, 128, 100, 10},
    {1003, Kind::Check, "Widescreen (16:9)", 10, 138, 100, 10},
    {1005, Kind::Check, "Antialias", 10, 148, 100, 10},
    {1016, Kind::Check, "Square pixels", 10, 158, 100, 10},
    {1004, Kind::Check, "Play videos", 10, 168, 60, 10},
    {1022, Kind::List, "", 72, 167, 39, 145},
    {1014, Kind::Check, "Center window", 115, 128, 100, 10},
    {1007, Kind::Check, "WideWindow (16:9)", 115, 138, 100, 10},
    {1017, Kind::Button, "Advanced", 115, 153, 60, 14},
    {-1, Kind::Separator, "", 10, 183, 200, 1},
    {1012, Kind::Check, "Enable sound", 10, 188, 100, 10},
    {1011, Kind::Check, "4 channels surround sound", 10, 198, 205, 10},
    {1013, Kind::Check, "Enable music", 115, 188, 100, 10},
    {-1, Kind::Separator, "", 10, 212, 200, 1},
    {4, Kind::Button, "Defaults", 10, 223, 90, 14},
    {1006, Kind::HiddenCheck, "Logging (temp)", 115, 223, 63, 10},
    {3, Kind::Button, "Play !", 10, 244, 55, 14},
    {2, Kind::Button, "Abbrechen", 75, 244, 60, 14},
    {1, Kind::DefaultButton, "OK", 145, 244, 65, 14},
};

// Ids are unique only within one table: 1016 is a list here but the "Square pixels" box in the
// main dialog. That works because each WxDialog keeps its own id map.
const ControlLayout kAdvancedControls[] = {
    {1022, Kind::StaticCentre, "", 10, 5, 160, 8},
    {-1, Kind::Separator, "", 10, 15, 160, 1},
    {1025, Kind::Static, "Windowed:", 10, 20, 37, 8},
    {1016, Kind::List, "", 10, 31, 95, 110},
    {1026, Kind::Static, "Antialias:", 115, 20, 29, 8},
    {1017, Kind::List, "", 115, 31, 55, 110},
    {1027, Kind::Static, "Swapmode:", 10, 50, 38, 8},
    {1018, Kind::List, "", 10, 60, 95, 80},
    {1028, Kind::Static, "Backbuffercount:", 115, 50, 56, 8},
    {1019, Kind::List, "", 115, 60, 55, 80},
    {1029, Kind::Static, "Presentationinterval:", 10, 81, 65, 8},
    {1020, Kind::List, "", 10, 90, 95, 50},
    {1030, Kind::Static, "Anisotropic filter:", 115, 80, 52, 8},
    {1021, Kind::List, "", 115, 90, 55, 50},
    {-1, Kind::Separator, "", 10, 116, 160, 1},
    {3, Kind::Button, "Default", 10, 126, 50, 14},
    {2, Kind::Button, "Cancel", 65, 126, 50, 14},
    {1, Kind::DefaultButton, "OK", 120, 126, 50, 14},
};

// Dialog units come from the dialog's font as on Windows (a quarter of the average character
// width, an eighth of the character height). Toolkit controls are taller than the classic ones
// the layout was drawn for, so the units grow, on both axes alike, until a drop-down list fits
// the 14 units that the layout leaves it.
struct Units {
  double x = 1.5, y = 1.625;
  // Rounds to the nearest pixel, halves away from zero: with x = 1.5, 5 units are 7.5 and become 8
  // pixels.
  int X(int du) const { return static_cast<int>(std::lround(du * x)); }
  int Y(int du) const { return static_cast<int>(std::lround(du * y)); }
};

Units MeasureUnits(wxDialog* dialog) {
  Units u;
  // The toolkit answers in whole pixels, so a large size is converted and divided to keep the
  // fraction. With characters 7 pixels wide, 400 units give 700 pixels and x = 1.75, where
  // converting a single unit would lose the .75.
  const wxSize base = dialog->ConvertDialogToPixels(wxSize(400, 800));
  u.x = base.x / 400.0;
  u.y = base.y / 800.0;
  // The probe exists only to ask for the height of a closed list in the current theme and font. It
  // is destroyed before the real controls are created.
  auto* probe = new wxChoice(dialog, wxID_ANY);
  probe->Append("WMV9");
  const int need = probe->GetBestSize().y;
  probe->Destroy();
  if (need > 14 * u.y) {
    // With y = 2.0 and lists 35 pixels high, 14 units are only 28 pixels, so f = 1.25 and y
    // becomes 2.5, which gives exactly 35.
    const double f = need / (14 * u.y);
    u.x *= f;
    u.y *= f;
  }
  return u;
}

// ---- One dialog's controls ---------------------------------------------------------------

class WxDialog final : public DialogControls {
 public:
  using Proc = int (*)(void* context, DialogControls& dialog, DialogMessage message, int id);

  WxDialog(wxWindow* parent, const char* caption, int widthDu, int heightDu, const ControlLayout* layouts, int count,
           Proc proc, void* context)
      : proc_(proc), context_(context) {
    dialog_ = new wxDialog(parent, wxID_ANY, FromBytes(caption), wxDefaultPosition, wxDefaultSize,
                           wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    // The units must be known before the client size is set and before Create runs, as both
    // convert through units_.
    units_ = MeasureUnits(dialog_);
    dialog_->SetClientSize(units_.X(widthDu), units_.Y(heightDu));
    for (int i = 0; i < count; ++i) Create(layouts[i]);
    // Escape acts as the button with the id kIdCancel. No button is affirmative for the toolkit,
    // so closing on OK is left to the dialog procedure.
    dialog_->SetEscapeId(kIdCancel);
    dialog_->SetAffirmativeId(wxID_NONE);
    // The event is neither skipped nor answered with a destroy, so the close box only informs the
    // procedure; the window stays until the procedure ends it.
    dialog_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Dispatch(DialogMessage::Close, 0); });
    dialog_->Bind(wxEVT_PAINT, [this](wxPaintEvent& e) {
      // Only the first paint sets the time; later repaints must not restart the wait in Settled.
      // Skip lets the normal painting go on.
      if (!firstPaint_.IsValid()) firstPaint_ = wxDateTime::UNow();
      e.Skip();
    });
    dialog_->Centre(wxBOTH);
  }
  ~WxDialog() override {
    // The controls are children of the window and go with it, which is why controls_ holds plain
    // pointers and deletes nothing.
    if (dialog_) dialog_->Destroy();
  }

  wxDialog* Window() const { return dialog_; }
  // Drawn on the screen for a while: what a picture of it needs.
  bool Settled() const {
    // Before the first paint the date is invalid, and the test order keeps it out of the
    // subtraction. A dialog painted 300 ms ago gives false, one painted 400 ms ago true.
    return firstPaint_.IsValid() && (wxDateTime::UNow() - firstPaint_).GetMilliseconds() >= 400;
  }
  // Separate from the constructor so that the procedure finds every control of the table in place;
  // it is called before the window is shown.
  void Init() { Dispatch(DialogMessage::InitDialog, 0); }

  // Sets a control as the user would and sends its event (the script's actions).
  bool Act(const std::string& verb, int id, const std::string& arg) {
    auto it = controls_.find(id);
    // A disabled control is refused, as a user could not work it either.
    if (it == controls_.end() || !it->second->IsEnabled()) return false;
    wxWindow* w = it->second;
    if (verb == "select") {
      auto* c = dynamic_cast<wxChoice*>(w);
      if (!c) return false;
      // Setting a selection from code sends no event, so one is built and sent by hand below; the
      // check branch does the same. An argument that is not a number counts as 0, the first entry.
      c->SetSelection(std::atoi(arg.c_str()));
      wxCommandEvent ev(wxEVT_CHOICE, id);
      ev.SetEventObject(c);
      ev.SetInt(c->GetSelection());
      c->ProcessWindowEvent(ev);
    } else if (verb == "check") {
      auto* c = dynamic_cast<wxCheckBox*>(w);
      if (!c) return false;
      // Only the exact argument "1" ticks the box; anything else clears it.
      c->SetValue(arg == "1");
      wxCommandEvent ev(wxEVT_CHECKBOX, id);
      ev.SetEventObject(c);
      ev.SetInt(c->GetValue() ? 1 : 0);
      c->ProcessWindowEvent(ev);
    } else if (verb == "text") {
      auto* t = dynamic_cast<wxTextCtrl*>(w);
      if (!t) return false;
      t->SetValue(FromBytes(arg));  // sends its change event itself
    } else if (verb == "press") {
      auto* b = dynamic_cast<wxButton*>(w);
      if (!b) return false;
      wxCommandEvent ev(wxEVT_BUTTON, id);
      ev.SetEventObject(b);
      // The handler runs inside this call, so a press that opens a modal dialog returns only after
      // that dialog has ended.
      b->ProcessWindowEvent(ev);
    } else {
      return false;
    }
    // True means that the action reached the control, not that the dialog procedure accepted it.
    return true;
  }

  // DialogControls
  void SetText(int id, const std::string& text) override {
    wxWindow* w = Find(id);
    // SetValue raises a text event, so setting the editable width field enters the dialog
    // procedure again, with a Command for that id, before this call returns. A procedure that sets
    // text while handling that Command must allow for it.
    if (auto* t = dynamic_cast<wxTextCtrl*>(w)) t->SetValue(FromBytes(text));
    else if (w) w->SetLabel(FromBytes(text));
  }
  std::string GetText(int id) override {
    wxWindow* w = Find(id);
    if (auto* t = dynamic_cast<wxTextCtrl*>(w)) return ToBytes(t->GetValue());
    return w ? ToBytes(w->GetLabel()) : std::string();
  }
  void SetCheck(int id, bool checked) override {
    // Unlike SetText on the edit field, this sends no event, so the procedure is not called back.
    if (auto* c = dynamic_cast<wxCheckBox*>(Find(id))) c->SetValue(checked);
  }
  int GetCheck(int id) override {
    auto* c = dynamic_cast<wxCheckBox*>(Find(id));
    if (!c) return kUnchecked;
    // The third state may be asked for only on a three-state box, hence the Is3State test first.
    // The boxes made by Create have two states.
    if (c->Is3State() && c->Get3StateValue() == wxCHK_UNDETERMINED) return kIndeterminate;
    return c->GetValue() ? kChecked : kUnchecked;
  }
  void Enable(int id, bool enabled) override {
    if (wxWindow* w = Find(id)) w->Enable(enabled);
  }
  void AddListEntry(int id, const std::string& text) override {
    if (auto* c = dynamic_cast<wxChoice*>(Find(id))) c->Append(FromBytes(text));
  }
  void SelectListEntry(int id, int index) override {
    auto* c = dynamic_cast<wxChoice*>(Find(id));
    if (!c) return;
    // An index outside the list clears the selection: with 5 entries, 4 selects the last, while 5
    // and -1 select none. Entries must therefore be added before one is selected.
    c->SetSelection(index >= 0 && index < static_cast<int>(c->GetCount()) ? index : wxNOT_FOUND);
  }
  int ListSelection(int id) override {
    auto* c = dynamic_cast<wxChoice*>(Find(id));
    // -1 stands both for an id that is no list and for a list with nothing selected.
    if (!c) return -1;
    const int sel = c->GetSelection();
    return sel == wxNOT_FOUND ? -1 : sel;
  }
  void PostClose() override {
    // The Close message is queued and delivered from the event loop, so the procedure that asked
    // for it finishes its current message first.
    dialog_->CallAfter([this] { Dispatch(DialogMessage::Close, 0); });
  }
  void EndDialog(int result) override {
    // Only the advanced dialog runs modally. The main dialog is merely shown, so for it this does
    // nothing and the event loop has to be ended through PostQuit.
    if (dialog_->IsModal()) dialog_->EndModal(result);
  }

 private:
  wxWindow* Find(int id) {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
  }

  // The procedure's return value is dropped; nothing here depends on it.
  void Dispatch(DialogMessage message, int id) { proc_(context_, *this, message, id); }

  void Create(const ControlLayout& s) {
    const wxPoint pos(units_.X(s.x), units_.Y(s.y));
    const wxSize size(units_.X(s.w), units_.Y(s.h));
    const int id = s.id >= 0 ? s.id : wxID_ANY;
    wxWindow* w = nullptr;
    switch (s.kind) {
      case Kind::Static:
        // Height -1 lets the font decide the height. Without autoresize the label keeps its layout
        // width when SetText changes it, which also keeps the centred headings centred.
        w = new wxStaticText(dialog_, id, FromBytes(s.text), pos, wxSize(size.x, -1), wxST_NO_AUTORESIZE);
        break;
      case Kind::StaticCentre:
        w = new wxStaticText(dialog_, id, FromBytes(s.text), pos, wxSize(size.x, -1),
                             wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
        break;
      case Kind::Separator: w = new wxStaticLine(dialog_, id, pos, wxSize(size.x, -1), wxLI_HORIZONTAL); break;
      case Kind::List: {
        // The height in the layout is that of the dropped list; the closed list takes its own.
        auto* c = new wxChoice(dialog_, id, pos, wxSize(size.x, -1));
        c->Bind(wxEVT_CHOICE, [this, id](wxCommandEvent&) { Dispatch(DialogMessage::Command, id); });
        w = c;
        break;
      }
      case Kind::Button:
      case Kind::DefaultButton: {
        // The exact-fit style drops the toolkit's usual minimum button width, which the "->"
        // button, 15 units wide, would not meet.
        auto* b = new wxButton(dialog_, id, FromBytes(s.text), pos, size, wxBU_EXACTFIT);
        if (s.kind == Kind::DefaultButton) b->SetDefault();
        b->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { Dispatch(DialogMessage::Command, id); });
        w = b;
        break;
      }
      case Kind::Check:
      case Kind::HiddenCheck: {
        auto* c = new wxCheckBox(dialog_, id, FromBytes(s.text), pos, size);
        c->Bind(wxEVT_CHECKBOX, [this, id](wxCommandEvent&) { Dispatch(DialogMessage::Command, id); });
        // A hidden box still enters the map below, so the procedure and the script can read and
        // set it.
        if (s.kind == Kind::HiddenCheck) c->Hide();
        w = c;
        break;
      }
      case Kind::DigitEdit:
      case Kind::ReadOnlyEdit: {
        const bool readOnly = s.kind == Kind::ReadOnlyEdit;
        // The validator filters what is typed. Text set through SetText or the script does not
        // pass it.
        auto* t = new wxTextCtrl(dialog_, id, wxEmptyString, pos, wxSize(size.x, -1), readOnly ? wxTE_READONLY : 0,
                                 wxTextValidator(wxFILTER_DIGITS));
        // Bound after construction, so creating the field reports no change. The read-only field
        // gets no handler, and setting it never calls the procedure back.
        if (!readOnly) t->Bind(wxEVT_TEXT, [this, id](wxCommandEvent&) { Dispatch(DialogMessage::Command, id); });
        w = t;
        break;
      }
    }
    // Rows without an id stay out of the map, since they would all share the key -1.
    if (s.id >= 0 && w) controls_[s.id] = w;
  }

  wxDialog* dialog_ = nullptr;
  wxDateTime firstPaint_;
  Units units_;
  // Window pointers by layout id, owned by dialog_.
  std::map<int, wxWindow*> controls_;
  Proc proc_;
  void* context_;
};

// ---- Pictures of a dialog ----------------------------------------------------------------

bool SaveTga(const wxImage& image, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  if (!out) return false;
  const int w = image.GetWidth(), h = image.GetHeight();
  unsigned char header[18] = {};
  header[2] = 2;  // uncompressed true colour
  // Sizes are stored in 16 bits, low byte first: a width of 1280 (0x0500) is written as 0x00,
  // 0x05. A side can be 65535 pixels at most.
  header[12] = static_cast<unsigned char>(w & 0xFF);
  header[13] = static_cast<unsigned char>(w >> 8);
  header[14] = static_cast<unsigned char>(h & 0xFF);
  header[15] = static_cast<unsigned char>(h >> 8);
  header[16] = 24;
  header[17] = 0x20;  // top row first
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  const unsigned char* rgb = image.GetData();
  std::vector<char> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = rgb + (static_cast<size_t>(y) * w + x) * 3;
      // The image holds red, green, blue, while the file wants blue first, so the outer two bytes
      // are swapped.
      row[x * 3 + 0] = static_cast<char>(p[2]);
      row[x * 3 + 1] = static_cast<char>(p[1]);
      row[x * 3 + 2] = static_cast<char>(p[0]);
    }
    out.write(row.data(), static_cast<std::streamsize>(row.size()));
  }
  return static_cast<bool>(out);
}

bool SaveDialogPicture(wxDialog* dialog, const std::string& path) {
  // No yield here: a script line runs from a timer, and a nested yield would run the next line
  // inside this one. The caller waits until the dialog has been drawn.
  dialog->Raise();
  // Paints what is still pending at once, without going through the event loop.
  dialog->Update();
  // The rectangle is in screen coordinates and includes the window frame. The pixels are copied
  // from the screen, so whatever covers the dialog would be in the picture; hence the Raise above.
  const wxRect r = dialog->GetScreenRect();
  if (r.width <= 0 || r.height <= 0) return false;
  wxBitmap bitmap(r.width, r.height, 24);
  {
    // The inner block ends the memory DC before the bitmap is converted, because a bitmap should
    // not be read while it is still selected into a DC.
    wxMemoryDC mem(bitmap);
    wxScreenDC screen;
    mem.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
  }
  return SaveTga(bitmap.ConvertToImage(), path);
}

// ---- The shell ---------------------------------------------------------------------------

class WxShell;

// Declared ahead because WxShell passes it to the main dialog, while its body needs the complete
// WxShell.
int MainProc(void* context, DialogControls& dialog, DialogMessage message, int id);
int AdvancedProc(void*, DialogControls& dialog, DialogMessage message, int id) {
  return AdvancedDialogProc(dialog, message, id);
}

// Connects SetupMain and the dialog procedures with the toolkit. It is an event handler as well so
// that the script's timer can send its events to it.
class WxShell final : public SetupShell, public wxEvtHandler {
 public:
  static constexpr int kStepMs = 100;

  explicit WxShell(bool haveToolkit) : haveToolkit_(haveToolkit) {
    // Without a toolkit no script is read and no timer made; the shell can then only write
    // messages to standard error.
    if (!haveToolkit_) return;
    LoadScript();
    if (!script_.empty()) {
      timer_ = std::make_unique<wxTimer>(this);
      Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Step(); });
    }
  }
  ~WxShell() override {
    if (timer_) timer_->Stop();
    // Already null after RunMessageLoop; this covers a run that ends without entering the loop.
    delete main_;
  }

  bool CreateMainDialog() override {
    if (!haveToolkit_) return false;
    main_ = new WxDialog(nullptr, "Marzu 42 Vasko - Setup", 222, 266, kMainControls,
                         static_cast<int>(std::size(kMainControls)), MainProc, this);
    // The procedure fills the controls before the window becomes visible.
    main_->Init();
    main_->Window()->Show();
    // The Direct3D object's video layer took the quit signals for its own event queue, which this
    // program never reads: an interrupt or a termination ends the tool as the close box does,
    // writing nothing.
    for (int signal : {SIGINT, SIGTERM}) wxTheApp->SetSignalHandler(signal, [](int) { wxTheApp->ExitMainLoop(); });
    return true;
  }

  void RunMessageLoop() override {
    // The game that started this tool waits until the tool waits for input.
    wxTheApp->Bind(wxEVT_IDLE, [](wxIdleEvent& e) {
      // Idle comes when the pending events have been handled. It recurs, so the signal is given
      // again each time.
      plat::SignalInputIdle();
      e.Skip();
    });
    // The script starts only here, when the main dialog exists and the loop is about to run.
    if (timer_) timer_->StartOnce(kStepMs);
    wxTheApp->OnRun();
    if (timer_) timer_->Stop();
    delete main_;
    // Cleared so that the destructor does not delete the dialog a second time.
    main_ = nullptr;
  }

  // Only asks the loop to end. The caller goes on, and RunMessageLoop returns once control is back
  // in the loop.
  void PostQuit() override { wxTheApp->ExitMainLoop(); }

  void ShowMessage(DialogControls* owner, const std::string& text, const std::string& caption) override {
    // Written before any early return, so the text is also there when no box can be shown or a
    // script is running.
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    if (!haveToolkit_) return;
    if (!script_.empty()) return;  // a scripted run has nobody to press OK
    wxMessageDialog box(WindowOf(owner), FromBytes(text), FromBytes(caption), wxOK | wxICON_WARNING);
    box.ShowModal();
  }

  bool AskOkCancel(DialogControls& owner, const std::string& text, const std::string& caption) override {
    // An answer prepared by the script serves one question and is then forgotten, so its "answer"
    // line must come before the line that raises the question. With none prepared the box opens,
    // in a scripted run too.
    if (pendingAnswer_ >= 0) {
      const bool ok = pendingAnswer_ == 1;
      pendingAnswer_ = -1;
      return ok;
    }
    wxMessageDialog box(WindowOf(&owner), FromBytes(text), FromBytes(caption),
                        wxOK | wxCANCEL | wxCANCEL_DEFAULT | wxICON_INFORMATION);
    return box.ShowModal() == wxID_OK;
  }

  int RunAdvancedDialog(DialogControls& owner) override {
    WxDialog advanced(WindowOf(&owner), "Advanced setup", 182, 146, kAdvancedControls,
                      static_cast<int>(std::size(kAdvancedControls)), AdvancedProc, nullptr);
    advanced.Init();
    // Set only while the dialog is modal: script steps go to it rather than to the main dialog,
    // and the pointer is cleared before the local object dies.
    advanced_ = &advanced;
    const int result = advanced.Window()->ShowModal();
    advanced_ = nullptr;
    return result;
  }

 private:
  wxWindow* WindowOf(DialogControls* d) {
    // Returns null for an unknown or null owner, and the message box then has no parent. As d is
    // tested first, an unset main_ or advanced_ cannot match.
    if (d && d == main_) return main_->Window();
    if (d && d == advanced_) return advanced_->Window();
    return nullptr;
  }

  void LoadScript() {
    const char* file = std::getenv("M42_SETUP_SCRIPT");
    // With no variable, an empty one or a file that cannot be read, script_ stays empty and the
    // tool runs for a user.
    if (!file || !*file) return;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line[0] != '#') script_.push_back(line);
    }
  }

  // One line of the script against the dialog in front. The step advances before it runs: a line
  // that opens a modal dialog returns only when that dialog ends, and the lines meanwhile run inside it.
  void Step() {
    // After the last line the timer is not started again; the dialog stays open until something
    // closes it.
    if (next_ >= script_.size()) return;
    // A copy, because steps nested in a modal dialog advance next_ while this line is still being
    // worked on.
    const std::string line = script_[next_++];
    // A fresh one-shot timer for the next line: the toolkit does not run a timer again while its
    // handler has not returned, which it has not while a line holds a modal dialog open.
    timer_->StartOnce(kStepMs);
    std::istringstream words(line);
    std::string verb, arg;
    int id = 0;
    words >> verb;
    WxDialog* front = advanced_ ? advanced_ : main_;
    bool ok = front != nullptr;
    if (verb == "wait") {
      int ms = 0;
      words >> ms;
      // Replaces the 100 ms tick started above. The time is kept within 1 to 60000 ms: "wait 0"
      // waits 1 ms, "wait 90000" one minute.
      timer_->StartOnce(std::clamp(ms, 1, 60000));
    } else if (verb == "answer") {
      words >> arg;
      pendingAnswer_ = arg == "ok" ? 1 : 0;
    } else if (verb == "shot") {
      words >> std::ws;
      // Takes the rest of the line, so a path may contain spaces.
      std::getline(words, arg);
      // The line is repeated at most 99 times, about 10 seconds at 100 ms a step; the hundredth
      // try takes the picture whether the dialog has settled or not.
      if (ok && !front->Settled() && ++shotRetries_ < 100) {
        --next_;  // again at the next tick, until the dialog has been drawn
        return;
      }
      shotRetries_ = 0;
      ok = ok && SaveDialogPicture(front->Window(), arg);
    } else if (ok) {
      // The form is verb, id, rest of line: "select 1000 3" picks the fourth entry of the
      // resolution list, as indexes start at 0.
      words >> id >> std::ws;
      std::getline(words, arg);
      ok = front->Act(verb, id, arg);
    }
    // A failed line is reported and the script goes on with the next one.
    if (!ok) std::fprintf(stderr, "M42_Setup: script line failed: %s\n", line.c_str());
  }

  bool haveToolkit_;
  WxDialog* main_ = nullptr;
  WxDialog* advanced_ = nullptr;
  std::vector<std::string> script_;
  // Index of the line that the next step runs.
  size_t next_ = 0;
  int shotRetries_ = 0;
  // -1: none prepared, 0: cancel, 1: OK.
  int pendingAnswer_ = -1;
  std::unique_ptr<wxTimer> timer_;
};

int MainProc(void* context, DialogControls& dialog, DialogMessage message, int id) {
  // The pointer was stored as a WxShell* and must be cast back to exactly that type; with two base
  // classes, a cast straight to SetupShell* could give a wrong address.
  return MainDialogProc(*static_cast<WxShell*>(context), dialog, message, id);
}

class SetupApp final : public wxApp {
 public:
  // Replaces the toolkit's version, which would parse the command line and could refuse to start
  // over an option it does not know.
  bool OnInit() override { return true; }
};

// The toolkit's own checks would open a dialog and wait for someone to answer it; the tool goes on
// and leaves a line on standard error instead.
void LogToolkitAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                      const wxString& msg) {
  // The converted buffers are temporaries that live until the end of this call, so they must not
  // be moved out into pointers.
  std::fprintf(stderr, "M42_Setup: toolkit check failed: %s:%d %s: %s %s\n", static_cast<const char*>(file.utf8_str()),
               line, static_cast<const char*>(func.utf8_str()), static_cast<const char*>(cond.utf8_str()),
               static_cast<const char*>(msg.utf8_str()));
}

}  // namespace

int RunSetupTool(int argc, char** argv) {
  wxSetAssertHandler(LogToolkitAssert);
  // Must come before wxEntryStart, which initialises the application object set here. The toolkit
  // owns it and deletes it in the cleanup.
  wxApp::SetInstance(new SetupApp);
  const bool started = wxEntryStart(argc, argv);
  const bool haveToolkit = started && wxTheApp && wxTheApp->CallOnInit();
  if (!haveToolkit) std::fprintf(stderr, "M42_Setup: no display for the setup dialogs\n");
  int code;
  {
    // SetupMain runs without a display as well: CreateMainDialog then returns false. The block
    // destroys the shell, with its timer and windows, before the toolkit is cleaned up.
    WxShell shell(haveToolkit);
    code = SetupMain(shell);
  }
  // A failed start has cleaned up after itself already.
  if (started) {
    // OnExit is the counterpart of a successful CallOnInit, so it is left out when that failed,
    // while the cleanup is still due after any successful start.
    if (haveToolkit) wxTheApp->OnExit();
    wxEntryCleanup();
  }
  return code;
}
