// The setup tool's dialogs on wxWidgets: the controls at their places in
// dialog units, their events routed to the dialog procedures, the message
// loop. All rules live in setup/SetupDialogs.
#pragma once

// Runs the setup tool; the program's exit code.
//
// When the environment names a script in M42_SETUP_SCRIPT, its lines are
// played against the open dialog, one every tenth of a second, as a user
// would act (the tests drive the real dialogs this way):
//   select <id> <index>    choose a list entry
//   check <id> <0|1>       set a check box
//   text <id> <text>       type into an edit box
//   press <id>             push a button
//   answer <ok|cancel>     the answer to the next question, which is then not shown
//   shot <file>            save the open dialog as a TGA picture
//   wait <ms>              let that much time pass before the next line
int RunSetupTool(int argc, char** argv);
