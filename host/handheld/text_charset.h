// The handheld's texts on the terminal. Records hold single-byte texts in Windows-1252; the
// terminal speaks UTF-8. The handheld program converts between the two with the system's converter
// (glibc's iconv; on Windows the code page functions): what a person types is stored as the
// handheld would store it, and what is listed reads as the handheld shows it.
#ifndef DBC_HOST_HANDHELD_TEXT_CHARSET_H_
#define DBC_HOST_HANDHELD_TEXT_CHARSET_H_

#include <string>

// A UTF-8 text typed on the terminal as handheld bytes. Answers false, with *error naming the
// first character, when the text is not UTF-8 or holds a character Windows-1252 does not have
// (the handheld could not show it; nothing is stored).
bool TerminalToHandheld(const std::string& utf8, std::string* bytes, std::string* error);

// Handheld bytes as UTF-8 for the terminal. The five byte values Windows-1252 leaves undefined
// are shown as \xHH, so that no byte is hidden.
std::string HandheldToTerminal(const std::string& bytes);

// Handheld bytes as a JSON string: ASCII as JsonQuote writes it, every other byte as the \uXXXX
// of its Windows-1252 character (\u20AC for 0x80), and an undefined byte as \u00HH.
std::string HandheldJsonQuote(const std::string& bytes);

#endif  // DBC_HOST_HANDHELD_TEXT_CHARSET_H_
