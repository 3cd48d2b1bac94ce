// CAPI_GetFilePath's dialog: a GTK 3 file chooser shown by the component's
// helper program KESTRELFileDialog, which lies next to the component's own
// library file (found with the loader's record of that file, never through
// PATH or anything a page gives). The service's environment variable
// KESTREL_FILE_DIALOG may name another program by absolute path (tests).
//
// The page's texts go to the helper on its stdin, never on its command line
// (where GTK would read options of its own from them). The helper answers
// the chosen path followed by a NUL byte and exits 0; 1 means cancelled.
#pragma once

#include <string>

#include "KestrelComponent/ErrorState.h"

namespace kestrel {

struct FileRequest {
  std::string title;        // window title
  std::string typeDesc;     // name of the file filter
  std::string fileType;     // patterns, e.g. "*.p12;*.pfx" (";" or "," between them); empty = all files
  std::string initPath;     // folder shown first
  std::string initFile;     // file selected first, inside initPath
  int timeoutSeconds = 300; // the dialog closes itself (cancelled) after this long
};

// kOk with the absolute path the user chose; kCancelled when the user
// cancelled, the dialog timed out or could not be shown (no display, no
// helper); kFileError when the chosen path cannot be handed out as text.
Status chooseFile(const FileRequest& request, std::string* path);

}  // namespace kestrel
