// What the desktop does for the program: open a web page, a mail address or
// a file with its default action, and show the help. Tests replace them.
#pragma once

#include <QString>
#include <functional>

class QTextBrowser;

namespace quarix {

struct TDesktopServices {
  // A URL ("https://...", "mailto:...") or a local file path; false when
  // the desktop could not open it.
  std::function<bool(const QString& target)> open_url;
  // The contents page of a help file (context 0) or the page of a context.
  std::function<bool(const QString& help_file, int context)> show_help;
};

bool OpenUrl(const QString& target);
bool ShowHelp(const QString& help_file, int context = 0);
// The help file in a read-only window of the program's own (over the main
// window), for when no viewer of the desktop opens it; null when the file
// cannot be read. The window frees itself when closed.
QTextBrowser* ShowHelpWindow(const QString& help_file);

TDesktopServices SetDesktopServices(TDesktopServices services);  // empty members: real ones
TDesktopServices DefaultDesktopServices();

}  // namespace quarix
