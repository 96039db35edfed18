// A small macro expander for the front end's project template, so that the
// menu's authors write a button or a slider once and use it by name.
//
//   #define Knopf(NAME, X, Y)        a block of lines up to "#end"; inside it
//   ...$(NAME)...$(X)...             $(P) stands for the argument of P
//   #end
//   #Knopf(Start, 300, 120)          a use: the block with the arguments
//
// Every other line is copied as it stands. Arguments are separated by commas
// and trimmed; they cannot contain commas or parentheses. A use may itself use
// other macros (up to a fixed depth).
#pragma once

#include <string>

namespace content {

// Expands text into out. False (with a message naming the line) for an
// unknown macro, a wrong argument count, an unknown $(P), a "#define"
// without "#end" or uses nested too deep.
bool ExpandMenuTemplate(const std::string& text, std::string& out, std::string& error);

// The project text of the sample front end as authored (before expansion).
const char* FrontEndMenuTemplate();

}  // namespace content
