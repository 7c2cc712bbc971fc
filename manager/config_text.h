// The configuration file as text: what "zelcfg --export" prints and
// "zelcfg --import" reads back. Every byte of the file has a place in the
// text, so an export imported again gives back the same file, byte for byte.
// The format is described in doc/zelcfg.1.
#pragma once

#include <string>
#include <string_view>

namespace zel {

struct ConfigTextExport {
  std::string text;
  std::string error;  // empty on success: why the bytes are no configuration
};

// The text of a configuration file's bytes: the header's fields, one
// [area] section per record in file order, and a [tail] section with the
// bytes beyond the last record when there are any.
ConfigTextExport exportConfigText(std::string_view fileBytes);

struct ConfigTextImport {
  std::string bytes;  // the whole file, when error is empty
  int line = 0;       // where the text is wrong
  std::string error;
};

// The file's bytes described by text, or the first line that does not fit
// the binary format and why.
ConfigTextImport importConfigText(std::string_view text);

}  // namespace zel
