// The main program: the banner, the main menu and the loop that runs the
// five batch edits and the help screen.
#pragma once

namespace rosterix {

// Writes the menu title, its underline, the six menu lines and the selection
// prompt; the cursor stays behind the prompt in the key colour.
void showMainMenu();

// The main routine: loops over the main menu until the sysop presses Q, Enter
// or Esc. The arguments are not used; the result is always 0.
int main(int argc, char** argv);

}  // namespace rosterix
