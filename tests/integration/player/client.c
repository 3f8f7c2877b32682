/* A plain C client of the decoder library, built the way a client programmer would: with the
 * pkg-config file or the CMake package file of the build tree. */
#include <stdio.h>

#include "kv_player.h"

static void Sink(int player, const KV_PLAYER_IMAGE* image, void* user) {
    (void)player;
    (void)image;
    (void)user;
}

int main(void) {
    if (KV_PLAYER_Init() != 0) return 1;
    const int player = KV_PLAYER_CreatePlayer(Sink, NULL);
    if (player < 1) return 2;
    if (KV_PLAYER_ReleaseAll() != 0) return 3;
    puts("decoder library linked");
    return 0;
}
