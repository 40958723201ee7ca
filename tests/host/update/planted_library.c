/* A library planted in a project folder under the name of the one the
 * updater loads for its box: loading it leaves a file where
 * PLANTED_LIBRARY_MARK says, and it has nothing else. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void planted_library_loaded(void)
{
    const char *mark = getenv("PLANTED_LIBRARY_MARK");
    int fd = mark ? open(mark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    if (fd >= 0)
        close(fd);
}
