/* Preloaded into `voldex` by the harness's own check (journey_record.py), never into a program a
 * user runs: the first window is never mapped, the main thread waits here for ever. A journey that
 * starts such a program must fail with this function in the main thread's stack in its record. */
#include <unistd.h>

typedef struct {
    unsigned int sequence;
} void_cookie;

__attribute__((noinline)) void voldex_planted_hang_before_first_show(void)
{
    for (;;) {
        pause();
    }
}

/* Stands in for libxcb's call that maps a window on the screen. */
void_cookie xcb_map_window(void *connection, unsigned int window)
{
    (void)connection;
    (void)window;
    voldex_planted_hang_before_first_show();
    void_cookie never = {0};
    return never;
}
