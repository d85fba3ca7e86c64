#pragma once

class QWebEngineView;

// What a screen reader is told of the pages, beyond what the engine tells AT-SPI itself.

// Installs, once, what puts the events Qt's AT-SPI bridge is given in the order a screen reader
// reads them: a field's caret after the field's focus, and the keyboard's return to a page's
// view as the focus of what has it in the page.
void OrderEventsForScreenReaders();

// A page that has loaded in `view` takes the screen reader's focus, as a browser's page does, so
// its title is read (the engine tells no load to AT-SPI), unless the page itself put the focus
// somewhere in it (a field of its own, which the engine tells) or the view has not the keyboard.
void TellPageLoads(QWebEngineView* view);
