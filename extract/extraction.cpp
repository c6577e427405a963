/*
 * On a host, sets the start values that zeros would not give and later frees the stored buffer and
 * closes the outputs; on DOS both functions do nothing.
 */
#include "extract/extraction.h"

#if !defined(WLX_DOS)
#include <cstdlib>
#endif

void prepareExtraction(Extraction& x) {
#if !defined(WLX_DOS)
    hostOutputsStart(x.outputs);
    x.ahead.archiveFd = -1;
#else
    (void)x;
#endif
}

void releaseExtraction(Extraction& x) {
#if !defined(WLX_DOS)
    std::free(x.storedBuffer);
    x.storedBuffer = nullptr;
    hostOutputsClose(x.outputs);
#else
    (void)x;
#endif
}
