#pragma once
// Which values conf/app.conf can hold so that the console reads back exactly what was written.

#include <optional>
#include <string>
#include <string_view>

#include "config/Wording.h"

// Whether str_Value can be written as the value of str_Key and be read back byte for byte: by
// the key=value reader (which ends a line at LF and trims white space, Unicode spaces included,
// at both ends of a value) and by the loader's normalising (which strips the double quotes
// around the certificate and key paths, and keeps only the port between the first two colons
// of NsqServer). str_Value is in the form written to the file: NsqServer with its "localhost:"
// in front, the any-address as "0.0.0.0". When it cannot, str_Why is the operator's message,
// naming the key and the reason but never the value, e.g. "HTTPSCertFile: the value holds a line
// break, which conf/app.conf cannot store."
bool CanStoreValue(std::string_view str_Key, std::string_view str_Value, std::string& str_Why);
// The same reason as a sentence of its own, without the key; none when the value can be stored.
std::optional<Wording> StoreProblem(std::string_view str_Key, std::string_view str_Value);

// Whether a text that a setup page takes for str_Key, in the form the page shows, can be stored:
// CanStoreValue of what conf/app.conf gets from it (its file form, FileForm), under the key the
// file holds it by. A part of SyslogDbServerAddr (SyslogDbHost, SyslogDbPort) is checked for
// what it brings to the address host:port, so that the fault is told on the part that holds it,
// and the message names SyslogDbServerAddr.
bool CanStoreText(std::string_view str_Key, std::string_view str_Text, std::string& str_Why);
