// From the files a create run found to the entries it writes: their 8.3
// names and stored paths, and the entry comments asked for.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "pack/file_walk.h"
#include "pack/pack_item.h"

// One item per file, in the walk's order. The same host name twice in one
// archive directory goes to `duplicates`, a stored path too long to `errors`;
// names that only come to look alike in 8.3 form are made unique, each change
// a note. With `cutLongPaths` (host records carry the whole path) a stored
// path too long is cut to the longest run of its directories that fits, with
// a note.
std::vector<PackItem> planItems(const std::vector<InputFile>& files, bool paths, std::vector<std::string>& errors,
                                std::vector<std::string>& duplicates, std::vector<std::string>& notes,
                                bool cutLongPaths = false);
// The duplicate names met, of files, links and directories alike, become
// errors: a flattened tree can clash thousands of times, so the first few
// say what is wrong and a count says how much.
void reportDuplicates(const std::vector<std::string>& duplicates, std::vector<std::string>& errors);
// Gives each --entry-comment NAME=TEXT to the one item it names: the file as
// given on the command line, its stored path and name, or its name alone.
void attachEntryComments(std::vector<PackItem>& items,
                         const std::vector<std::pair<std::string, std::string>>& requests,
                         std::vector<std::string>& errors);
