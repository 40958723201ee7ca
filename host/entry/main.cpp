// The program's entry: everything happens in the host's process entry.
#include "host/host.h"

int main(int argc, char **argv) { return host_process_entry(argc, argv); }
