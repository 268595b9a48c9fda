/*
 * The decode and render steps of a port, called by the threads of player_decode.cpp. This is
 * where the decoder layer (module_code) and the picture side (yuv_queue, pacing) attach:
 *  - XXPlayer_DecodeFrame gets the port's current frame (stCurFrame) after the parsed-video
 *    delivery and the key-frame wait; it chooses and creates the decoder for the frame's kind,
 *    decodes into stCodeOut, then queues the picture in stYuvQueue (creating the queue once the
 *    frame interval is known) or delivers the sound through stDecAudioCB;
 *  - XXPlayer_RenderFrame runs while stYuvQueue holds pictures: it paces the oldest one, hands
 *    it to stDecVideoCB and pops it.
 * Until the decoders join, no frame is decoded and no picture is queued.
 */
#include "player_manager.h"

uint32_t XXPlayer_DecodeFrame(XXPLAYER_PORT_S *pstPort)
{
    (void)pstPort;
    return XX_ERR_NOT_SUPPORTED;
}

uint32_t XXPlayer_RenderFrame(XXPLAYER_PORT_S *pstPort)
{
    (void)pstPort;
    return XX_ERR_QUEUE_EMPTY;
}
