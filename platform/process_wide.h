// The writable variables that stay process-wide in the host build, each with
// why it cannot be a field of a run's context (extract/extraction.h, which
// owns everything of one run of the self-extractor) or of a verb's own
// record. Nothing is declared here: this is the one list of them. A new one
// goes on it with its reason, or into a context.
//
// The program's own file
//   selfLocator, locatorBlock (archive/self_locator.cpp): the record that
//     wlxpack fills in inside the program's file (the archive's offset, the
//     program's name), found there by its signature: data of the program,
//     not state of a run.
//
// What the process has once, as under DOS
//   console (platform/host/host_console.cpp): the console's held output,
//     how it shows the bytes and the terminal's mode as the process found
//     it. A signal's handler writes the output out and puts the terminal
//     back, and has no context to find them in; standard output and the
//     terminal are the process's.
//   cleanup (platform/host/signals.cpp): the file an ending signal must
//     remove, for the same handler.
//   handles (platform/host/host_files.cpp): the DOS handle table. The file
//     services take a handle number alone, as int 21h does, and the handles
//     are the process's; beside it what the services learn once for the
//     process (the file-size limit, the time zone read) and the test
//     build's counters of the reads and seeks.
//   memory (platform/host/host_memory.cpp): conventional memory, which the
//     DOS memory services hand out to the process.
//   config, process (platform/host/host_process.cpp): the host layer's
//     settings (the test build sets them before the program starts) and the
//     process as it was started: its arguments as the DOS command tail, its
//     own path, the name it was started by.
//
// Facts of the host and the processor, found once
//   processorFormsOnce (extract/processor_forms.cpp): the processor's forms
//     of the CRC-16 and the SHA-256 and the sliced CRC's tables, chosen once
//     for every thread (the workers read them as they decode), and the
//     tests' switch to the portable SHA-256.
//   facts (platform/host/host_tree.cpp): the umask (reading it sets it for
//     a moment, so it is read once, before any worker makes a file), whether
//     the kernel resolves a path beneath a directory in one call, and the
//     count that tells apart the temporary names of the process's threads,
//     whichever tree they write through.
//
// wlxpack and the encoders
//   spaceChain (encode/encode11.cpp): a constant table built at its first
//     use.
//   verbs (pack/wlxpack.cpp): the verbs' table, read-only once relocated.
//   ending (pack/wlxpack.cpp): the terminate handler the tool replaced and
//     an ending for want of memory already under way, which the new and
//     terminate handlers reach on any thread, with no context to find them
//     in.
//   run()'s space (pack/entry_decode.cpp): each worker thread's own buffers,
//     kept from entry to entry (one record a thread).
#pragma once
