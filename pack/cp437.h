// Code page 437, the character set of the DOS names and comments in an
// archive, and its meeting with the host's UTF-8.
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t invalidCharacter = 0xFFFFFFFFu;

// The Unicode character a byte is on DOS (control bytes as DOS's symbols).
uint32_t cp437Character(uint8_t byte);
// The byte of a Unicode character in code page 437, or -1.
int cp437Byte(uint32_t character);
// The byte that shows `character` in DOS text (a comment): ASCII as it is,
// the characters of 0x7F to 0xFF, and the symbols of the control bytes the
// console prints as symbols (not BEL, BS, TAB, LF, CR or ESC, which it
// acts on); -1 when DOS text cannot show it.
int cp437TextByte(uint32_t character);
void appendUtf8(std::string& out, uint32_t character);
// Archive text for people: every byte as the character it is on DOS, in
// UTF-8, and every control byte (escape included) as its visible symbol, so
// the text can never drive a terminal; with `lines`, line feeds and tabs
// stay as they are.
std::string dosTextAsUtf8(const std::string& text, bool lines = false);
// The next character of UTF-8 text at `i`, moving `i` past it;
// invalidCharacter (and one byte on) where the bytes are not UTF-8.
uint32_t nextUtf8(const std::string& text, size_t& i);
// Upper case for the letters of Latin-1, Latin Extended-A and Greek.
uint32_t upperCaseOf(uint32_t character);
// The unaccented capital of a Latin letter (É: E, ß: S), or '_'.
char baseLetterOf(uint32_t character);
