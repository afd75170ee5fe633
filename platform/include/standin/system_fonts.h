// standin/system_fonts.h — the system's fonts made ready as a program starts.
//
// On the real platform the installed fonts and the mapper's tables are the
// system's, loaded before any program runs, so a program's first font costs
// it nothing of the kind. Here the first font loads fontconfig's setup (its
// rules and the faces it knows, a few milliseconds); a program that asks for
// it here has that loaded on a thread of its own while it starts (from its
// first window on the display on: its device, its first frame), and its
// first font takes what was loaded. The process entry
// (platform/entry/main.cpp) asks; nothing else needs to.
#pragma once

namespace standin {

// Asks for the font setup the first font would load to be loaded ahead, as
// soon as the first window on the display is open (before it, SDL's video
// start changes the process's locale, which the setup's parser reads), on a
// thread of its own, unless a font holds it by then. Does nothing where
// there is no such setup (a web page's fonts are the files it ships) or no
// thread can be had (the first font then loads it, as without this call).
// The setup is read from the environment then, not when the first font is
// made. What is loaded and never taken is freed when the process ends
// normally.
void PrepareSystemFonts();

}  // namespace standin
