/*
 * VoldexNetSDKErr.h - the SDK's error numbers (the last error, VOLDEX_GetLastError).
 * Recorder result codes above 50000 and SOAP-side codes are translated into these numbers by
 * the tables of sdk_err_table.cpp; the player's codes likewise.
 */
#ifndef VOLDEX_NET_SDK_ERR_H
#define VOLDEX_NET_SDK_ERR_H

typedef enum VOLDEX_ERR_CODE {
    VOLDEX_ERR_SUCCESS = 0,
    VOLDEX_ERR_FAIL = 1,            /* general error */
    VOLDEX_ERR_DEVICE_FAIL = 2,     /* general error returned by the device */
    VOLDEX_ERR_SYSTEM_CALL = 3,     /* system call failed */
    VOLDEX_ERR_NULL_PTR = 4,        /* null pointer */
    VOLDEX_ERR_INVALID_PARAM = 5,   /* invalid parameter */
    VOLDEX_ERR_INVALID_MODULE = 6,  /* invalid module ID */
    VOLDEX_ERR_MALLOC = 7,          /* memory allocation failed */
    VOLDEX_ERR_NOT_SUPPORT = 8,     /* not supported by the device */
    VOLDEX_ERR_SOCKET = 9,          /* socket create, bind or listen failed */
    VOLDEX_ERR_LOCK_INIT = 10,      /* lock initialisation failed */
    VOLDEX_ERR_SEM_INIT = 11,       /* semaphore initialisation failed */
    VOLDEX_ERR_RESOURCE = 12,       /* SDK resource allocation failed */
    VOLDEX_ERR_NOT_INIT = 13,       /* SDK not initialised */
    VOLDEX_ERR_ALREADY_INIT = 14,   /* SDK already initialised */
    VOLDEX_ERR_PLAYER_LOG_CB = 15,  /* registering the player's log callback failed */
    VOLDEX_ERR_BUILD_MSG = 16,      /* building a VMP message failed */
    VOLDEX_ERR_CONNECT = 17,        /* connection or host resolution failed */
    VOLDEX_ERR_SEND = 18,           /* sending a request failed */
    VOLDEX_ERR_TIMEOUT = 19,        /* message time-out */
    VOLDEX_ERR_DECODE_MSG = 20,     /* decoding a response failed */
    VOLDEX_ERR_RESPONSE = 21,       /* failed response or socket receive failure */
    VOLDEX_ERR_MAX_COUNT = 22,      /* maximum count reached */
    VOLDEX_ERR_NO_MSG = 23,         /* pending request does not exist */
    VOLDEX_ERR_NO_FREE_PORT = 24,   /* no free local port */
    VOLDEX_ERR_THREAD = 25,         /* thread or task pool creation failed */
    VOLDEX_ERR_BUF_SMALL = 26,      /* buffer too small for the device's data */
    VOLDEX_ERR_LOCAL_IP = 27,       /* local IP address unavailable or device offline in the cloud */
    VOLDEX_ERR_NO_RES_CODE = 28,    /* resource code does not exist */
    VOLDEX_ERR_GET_ELEMENT = 29,    /* reading a message element failed */
    VOLDEX_ERR_ADD_ELEMENT = 30,    /* adding a message element failed */
    VOLDEX_ERR_MSG_CONTENT = 31,    /* message content error */
    VOLDEX_ERR_CAPABILITY = 32,     /* capability query failed */
    VOLDEX_ERR_CONN_REFUSED = 33,   /* the device refused the connection: nothing listens at the port */
    VOLDEX_ERR_UNREACHABLE = 34,    /* no route to the device's address */
    VOLDEX_ERR_CONN_TIMEOUT = 35,   /* the device did not answer the connection in time */
    VOLDEX_ERR_DEVICE_REFUSED = 36, /* the device refused the request without naming a reason */

    VOLDEX_ERR_USER_PASSWORD = 101,    /* wrong user name or password */
    VOLDEX_ERR_LOGIN_LIMIT = 102,      /* device's login limit reached */
    VOLDEX_ERR_USER_OFFLINE = 103,     /* user not online */
    VOLDEX_ERR_NO_USER = 104,          /* no such user, or user being logged out */
    VOLDEX_ERR_NO_PERMISSION = 105,    /* no permission */
    VOLDEX_ERR_USER_FULL = 106,        /* no more users can be added */
    VOLDEX_ERR_USER_EXISTS = 107,      /* user already exists */
    VOLDEX_ERR_PASSWORD_CHANGED = 108, /* password changed */

    VOLDEX_ERR_LIVE_EXISTS = 150,      /* live view already established */
    VOLDEX_ERR_STREAM_NOT_READY = 151, /* media stream not ready */
    VOLDEX_ERR_LIVE_BUSY = 152,        /* live display resource busy */
    VOLDEX_ERR_NO_LIVE = 153,          /* live node does not exist */

    VOLDEX_ERR_SNAP_FORMAT = 200, /* snapshot format not supported */
    VOLDEX_ERR_DISK_FULL = 201,   /* disk full */
    VOLDEX_ERR_NO_PICTURE = 202,  /* no decoded picture to snap */
    VOLDEX_ERR_SNAP_FAIL = 203,   /* snapshot failed */

    VOLDEX_ERR_PLAYBACK_END = 250,  /* end of playback */
    VOLDEX_ERR_NO_PLAYBACK = 251,   /* playback node does not exist */
    VOLDEX_ERR_PLAYBACK_FULL = 252, /* playback capacity exceeded */
    VOLDEX_ERR_NO_FIND = 253,       /* recording search node does not exist */

    VOLDEX_ERR_PRESET_SET = 300,       /* preset set failed */
    VOLDEX_ERR_PRESET_QUERY = 301,     /* preset query failed */
    VOLDEX_ERR_TRACK_QUERY = 302,      /* track query failed */
    VOLDEX_ERR_TRACK_START = 303,      /* track recording start failed */
    VOLDEX_ERR_TRACK_STOP = 304,       /* track recording stop failed */
    VOLDEX_ERR_PATROL_QUERY = 305,     /* patrol route query failed */
    VOLDEX_ERR_PATROL_SET = 306,       /* patrol route set failed */
    VOLDEX_ERR_PTZ = 307,              /* PTZ operation failed */
    VOLDEX_ERR_PRESET_IN_PATROL = 308, /* preset used by a patrol route, cannot be deleted */
    VOLDEX_ERR_PATROL_POINTS = 309,    /* patrol points not contiguous */
    VOLDEX_ERR_TRACK_IN_USE = 310,     /* track in use, cannot be deleted */
    VOLDEX_ERR_SERIAL_MODE = 311,      /* serial-port mode mismatch */
    VOLDEX_ERR_NO_TRACK = 312,         /* track does not exist */
    VOLDEX_ERR_TRACK_POINTS = 313,     /* track point limit reached */

    VOLDEX_ERR_TALK_EXISTS = 350,    /* voice talk already exists */
    VOLDEX_ERR_NO_VOICE_SVC = 351,   /* voice service does not exist */
    VOLDEX_ERR_VOICE_RES_CODE = 352, /* invalid voice resource code */
    VOLDEX_ERR_VOICE_RES_BUSY = 353, /* voice resource in use by a talk */
    VOLDEX_ERR_TALK_FAIL = 354,      /* voice talk failed */
    VOLDEX_ERR_VOICE_SVC_FULL = 355, /* voice service full */

    VOLDEX_ERR_PLAYER_PORT = 400,         /* getting a player port failed */
    VOLDEX_ERR_CHANNEL_UNAVAILABLE = 401, /* channel unavailable */
    VOLDEX_ERR_OPEN_STREAM = 402,         /* starting stream playback failed */
    VOLDEX_ERR_NO_MEDIA_SVC = 403,        /* channel has no media service open */
    VOLDEX_ERR_START_PLAY = 404,          /* starting play failed */
    VOLDEX_ERR_CLOSE_STREAM = 405,        /* closing stream playback failed */
    VOLDEX_ERR_NOT_PLAYING = 406,         /* playback channel not playing */
    VOLDEX_ERR_PLAYER_INIT = 407,         /* player initialisation failed */
    VOLDEX_ERR_SET_DATA_CB = 408,         /* setting a stream data callback failed */
    VOLDEX_ERR_PAUSE = 409,               /* 409 to 412: pause and resume failures */
    VOLDEX_ERR_PAUSE_2 = 410,
    VOLDEX_ERR_RESUME = 411,
    VOLDEX_ERR_RESUME_2 = 412,
    VOLDEX_ERR_MEDIA_TYPE = 413,         /* media type does not support the operation */
    VOLDEX_ERR_RECORDING = 414,          /* channel already recording */
    VOLDEX_ERR_RECORD_FORMAT = 415,      /* recording format not supported */
    VOLDEX_ERR_PAUSED = 416,             /* paused */
    VOLDEX_ERR_IN_SPEED_PLAY = 417,      /* in speed play */
    VOLDEX_ERR_IN_FRAME_PLAY = 418,      /* in single-frame play */
    VOLDEX_ERR_LOCAL_RECORD_START = 419, /* starting a local recording failed */
    VOLDEX_ERR_NOT_RECORDING = 420,      /* channel not recording locally */
    VOLDEX_ERR_LOCAL_RECORD_STOP = 421,  /* stopping a local recording failed */
    VOLDEX_ERR_VOICE_START = 422,        /* starting voice failed */
    VOLDEX_ERR_VOICE_STOP = 423,         /* stopping voice failed */
    VOLDEX_ERR_AUDIO_DEVICE = 424,       /* audio device not ready */

    VOLDEX_ERR_DEV_STREAM_FULL = 500,     /* device streams full */
    VOLDEX_ERR_DEV_STREAM_CLOSED = 501,   /* device stream closed */
    VOLDEX_ERR_NO_DEV_STREAM = 502,       /* device stream does not exist */
    VOLDEX_ERR_FILE_STAT = 503,           /* reading file or directory status failed */
    VOLDEX_ERR_NO_FILE = 504,             /* file does not exist */
    VOLDEX_ERR_MKDIR = 505,               /* creating a directory failed */
    VOLDEX_ERR_SUBSCRIBE_FULL = 506,      /* subscriptions of this user full */
    VOLDEX_ERR_UPGRADE_ADMIN = 507,       /* only the admin user may upgrade */
    VOLDEX_ERR_UPGRADE_NOT_STARTED = 508, /* upgrade not started */
    VOLDEX_ERR_UPGRADE_RUNNING = 509,     /* upgrade in progress */
    VOLDEX_ERR_UPGRADE_MEMORY = 510,      /* not enough memory for the upgrade */
    VOLDEX_ERR_UPGRADE_IMAGE = 511,       /* opening the firmware image failed */
    VOLDEX_ERR_FLASH_WRITE = 512,         /* flash write failed */
    VOLDEX_ERR_UPGRADE_MULTI = 513,       /* several upgrades at once */
    VOLDEX_ERR_UPGRADE_TIMEOUT = 514,     /* upgrade time-out */
    VOLDEX_ERR_CONFIG_FILE = 515,         /* invalid configuration file */
    VOLDEX_ERR_STORAGE = 516,             /* storage resource not allocated */

    VOLDEX_ERR_HTTP_REQUEST = 601, /* HTTP request failed */
    VOLDEX_ERR_JSON_PARSE = 602,   /* JSON parse or type error */
    VOLDEX_ERR_JSON_ITEM = 603,    /* JSON item missing */
    VOLDEX_ERR_PORT_LIST = 604,    /* port list parse failed */
    VOLDEX_ERR_DEVICE_TYPE = 605,  /* device type not recognised */
    VOLDEX_ERR_NO_DOMAIN = 606,    /* domain name does not exist */

    VOLDEX_ERR_UPGRADE_NEWEST = 701,     /* the device already runs the newest version */
    VOLDEX_ERR_UPGRADE_NO_VERSION = 702, /* no version found on the server, or another upgrade error */

    VOLDEX_ERR_WEAK_PASSWORD = 801, /* the device asks for a strong password first */
} VOLDEX_ERR_CODE;

#endif /* VOLDEX_NET_SDK_ERR_H */
