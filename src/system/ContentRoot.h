// The game's folder as recorded at start-up. Content paths stay relative to
// the current directory; the root is kept for code that needs an absolute form.
#pragma once

// Records the current directory with a trailing backslash.
void SetContentRoot();
// The recorded root ("" before SetContentRoot).
const char* GetContentRoot();
