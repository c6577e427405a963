// The data of a host record, as the packer writes it (the layout is beside
// the reader, in archive/host_record.h).
#pragma once
#include <string>

#include "archive/host_record.h"

// `record.path`, `record.target` and `record.digests` (entryCount of them)
// point at their bytes.
std::string hostRecordData(const HostRecord& record);
