// The setup tool. Until it is built it only tells the user how to write Config.ini.
#include "platform/MessageBox.h"
#include "platform/Process.h"

int main() {
  plat::SignalInputIdle();
  MessageBoxA(nullptr, "The setup tool is not available yet: write Config.ini by hand (see README).", "M42_Setup",
              MB_ICONWARNING);
  return 0;
}
