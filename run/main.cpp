#include "platform/dos.h"
#include "run/startup.h"

int main(int argc, char** argv) {
    platformStart(argc, argv);
    programEntry();
}
