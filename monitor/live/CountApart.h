#pragma once

// While the monitor window is hidden in a tray that asks for the icon's tip
// only as it shows it (an XEmbed tray), nobody sees what a tick shows. Waking
// Qt's event loop twice a second for it then costs more than the counting
// itself, so the ticks are counted apart: a thread of the program's own
// sleeps until each tick is due and counts (CountTick, on the core alone),
// and the window's thread sleeps until something happens there. Whatever
// arrives for the windows (a click, a hover over the icon, a signal, a
// message from the desktop) first takes the count back to the window's
// timer, with every tick counted apart shown as if the window had counted it
// (ShowCountedApart), and on the same cadence. A tick whose reading the user
// would notice (a warning, a notice, a failed write, a new adapter list)
// hands the count back by itself. Qt's objects are only ever touched on the
// window's thread, and the core by one thread at a time.
//
// Called once, when the forms are ready: from then on the count goes apart
// a few seconds after the last window hides.
void CountApartWhenHidden();

// Whether the ticks are counted apart from the window's timer now.
bool CountingApart();

// Takes the count back to the window's timer (nothing when it is not apart),
// the ticks counted apart shown. The shutdown calls it before it saves.
void TakeBackTheCount();
