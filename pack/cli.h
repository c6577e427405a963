// What the verbs share: help texts, error reporting, whole-file reading and
// the listing output.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/option_parser.h"

constexpr int exitOk = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

// The help of the tool ("" ) or of one verb; empty when there is no such verb.
std::string helpText(const std::string& verb);
// "wlxpack: MESSAGE" and a hint at the verb's help on standard error; 2.
int usageError(const std::string& verb, const std::string& message);
// "wlxpack: WHAT: WHY" on standard error.
void reportError(const std::string& what, const std::string& why);
void reportNote(const std::string& text);

bool readWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);

// Buffered standard output. Archive text (names, comments) goes through
// dosTextAsUtf8 first, on a terminal and in a pipe alike.
void emit(const std::string& text);

// The options that several verbs take alike: -T/--threads N (0 to 9999),
// and --stub FILE with --dos, the DOS extractor installed with wlxpack.
OptionSpec threadsOption(const std::string& verb, unsigned& threads);
std::vector<OptionSpec> stubOptions(const std::string& verb, std::string& stub);

int bindVerb(int argc, char** argv);
int createVerb(int argc, char** argv);
int listVerb(int argc, char** argv);
int testVerb(int argc, char** argv);
int extractVerb(int argc, char** argv);
