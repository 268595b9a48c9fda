/*
 * rm_codes.h - the RTSP client's numbers in one place: result codes of the core and of the
 * remote-media interface, the core's state-report codes, the session states and the events the
 * remote-media interface hands to its state callback.
 */
#ifndef RM_CODES_H
#define RM_CODES_H

#include <stdint.h>

/* Result codes (u32, 0 for success). */
enum RM_RESULT_E : uint32_t {
    RM_OK = 0,
    RM_ERR_FAILED = 100,         /* failure */
    RM_ERR_PARAM = 101,          /* bad argument or bad session number; marker not found */
    RM_ERR_NOMEM = 102,          /* out of memory */
    RM_ERR_TOO_LONG = 106,       /* a URL, user name, password, realm or nonce over its limit */
    RM_ERR_ALREADY_INIT = 105,   /* the remote-media interface is initialised already */
    RM_ERR_BAD_ADDRESS = 308,    /* bad address in the URL */
    RM_ERR_NET_FAILED = 310,     /* a request failed to send, or the connection was lost */
    RM_ERR_NET_TIMEOUT = 311,    /* no reply in time */
    RM_ERR_SHAKE_ERROR = 312,    /* the server refused a request */
    RM_ERR_STREAMNUM_FULL = 313, /* the server refused the SETUP with 503 */
    RM_ERR_AUTH_FAILED = 314,    /* the server refused the credentials */
    RM_ERR_BUSY = 402,           /* the session is busy with a set-up or a stop */
    RM_ERR_NEED_AUTH = 701,      /* the reply asked for authorization */
    RM_ERR_AUTH_TYPE = 702,      /* no known authorization type in the challenge */
    RM_ERR_NO_CSEQ = 703,        /* Digest: the request has no CSeq line */
};

/* Reports of the core to its state callback. Every code but RM_SESSION_PLAY_OK comes with the
 * session already closed and free. */
enum RM_REPORT_E : uint32_t {
    RM_SESSION_TEARDOWN_OK = 0, /* the stop finished */
    RM_SESSION_PLAY_OK = 1,     /* PLAY was accepted; the stream is up */
    RM_SENDMSG_FAILED = 3,      /* sending a request failed, or the connection was lost */
    RM_SESSION_TIMEOUT = 4,     /* no reply in time, or the stream went silent */
    RM_SESSION_ERROR = 5,       /* the server refused a request */
    RM_STREAMNUM_FULL = 8,      /* the server refused the SETUP with status 503 */
    RM_SESSION_AUTH_FAILED = 9, /* the server refused the credentials */
};

/* Session states (enState). */
enum VDR_SESSION_STATE_E : uint32_t {
    VDR_SESSION_IDLE = 0,
    VDR_SESSION_STREAMING = 3,
    VDR_SESSION_MSG_ERROR = 5,
    VDR_SESSION_TEARDOWN = 6,
    VDR_SESSION_TEARDOWN_ERROR = 7,
    VDR_SESSION_TEARDOWN_OK = 8,
    VDR_SESSION_SETUP = 11,
    VDR_SESSION_SETUP_WAIT = 12,
    VDR_SESSION_SETUP_ERROR = 13,
    VDR_SESSION_SETUP_OK = 14,
    VDR_SESSION_PLAY_WAIT = 18,
    VDR_SESSION_PLAY_ERROR = 19,
    VDR_SESSION_PLAY_OK = 20,
    VDR_SESSION_OPTION_WAIT = 21,
    VDR_SESSION_OPTION_ERROR = 22,
    VDR_SESSION_KEEPALIVE = 23,
};

/* Events of the remote-media interface's state callback, for sessions that end while no start
 * or stop call waits for them. */
enum RM_EVENT_E : uint32_t {
    RM_EVENT_NET_FAILED = 0,    /* after RM_SENDMSG_FAILED */
    RM_EVENT_TIMEOUT = 1,       /* after RM_SESSION_TIMEOUT */
    RM_EVENT_SESSION_ERROR = 2, /* after RM_SESSION_ERROR or RM_SESSION_AUTH_FAILED */
    RM_EVENT_STREAMNUM_FULL = 3 /* after RM_STREAMNUM_FULL */
};

/* Log levels of the RTSP client's log callback. */
enum RM_LOG_LEVEL_E : uint32_t {
    RM_LOG_DEBUG = 1,
    RM_LOG_INFO = 2,
    RM_LOG_WARN = 3,
    RM_LOG_ERROR = 4,
};

/* Transport kinds (enStreamType) of a SETUP. */
enum RM_STREAM_TYPE_E : int32_t {
    RM_STREAM_RTP_TCP = 0, /* RTP interleaved on the RTSP connection */
    RM_STREAM_RTP_UDP = 1, /* RTP to the client port by UDP */
    RM_STREAM_TS_TCP = 2,
    RM_STREAM_TS_UDP = 3,
    RM_STREAM_PRIVATE1_TCP = 4, /* pushed JPEG frames when no local address is given */
    RM_STREAM_PRIVATE2_TCP = 5,
};

#endif /* RM_CODES_H */
