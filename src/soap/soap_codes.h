/*
 * soap_codes.h - the IP-camera side's result codes (u32, 0 for success) in one place: the codes
 * of the private-schema client, the ONVIF client, the event client and the media client, and the
 * codes the camera's faults carry. Callers turn them into SDK error numbers with
 * SDK_SoapErrToSdk (sdk_err_table.h).
 */
#ifndef SOAP_CODES_H
#define SOAP_CODES_H

#include <stdint.h>

enum SOAP_RESULT_E : uint32_t {
    SOAP_OK_CODE = 0,
    SOAP_ERR_REQ_NOMEM = 256,       /* out of memory while building a request (event client) */
    SOAP_ERR_RM_NO_SLOT = 259,      /* the remote-media client has no free stream slot */
    SOAP_ERR_DEV_STREAM_NONE = 261, /* fault "Device stream non exist" */
    SOAP_ERR_COMMON = 357,          /* device refused, fault without a known reason, local failure */
    SOAP_ERR_PARAM = 358,           /* invalid parameter */
    SOAP_ERR_NOMEM = 359,           /* out of memory */
    SOAP_ERR_SYS_COMMAND = 360,     /* fault "sys commond fail" */
    SOAP_ERR_FILE_STAT = 361,       /* fault "Get file stat fail" */
    SOAP_ERR_FILE_NONE = 362,       /* fault "File not exist" */
    SOAP_ERR_WEAK_PASSWORD = 456,   /* fault "Remote user with weak passwd" */
    SOAP_ERR_NOT_AUTHORIZED = 457,  /* ONVIF fault NotAuthorized */
    SOAP_ERR_USER_FULL = 458,       /* fault "sdk user full" */
    SOAP_ERR_USER_INVALID = 459,    /* no login information; fault "sdk user invalid" */
    SOAP_ERR_PASSWORD = 460,        /* fault "user password invalid" */
    SOAP_ERR_SERVER_NOT_INIT = 462, /* fault "Server not init" */
    SOAP_ERR_EVENT_THREAD = 466,    /* event server thread not created */
    SOAP_ERR_BUF_SMALL = 467,       /* caller's buffer too small; fault "No enough buffer" */
    SOAP_ERR_NO_PORT = 468,         /* no socket or no free port in a port scope */
    SOAP_ERR_RM_STOP = 471,         /* remote-media stop failed */
    SOAP_ERR_TIMEOUT = 472,         /* time-out */
    SOAP_ERR_VOICE_FULL = 557,      /* fault "Biaudio or roadcast full" */
    SOAP_ERR_STORAGE = 558,         /* fault "Stor resource not init" */
    SOAP_ERR_TRACK_IN_USE = 612,    /* fault "This cruise track in use" */
    SOAP_ERR_SERIAL_MODE = 614,     /* fault "Serial mode don't match" */
    SOAP_ERR_TRACK_NONE = 618,      /* fault "This cruise track not exist" */
    SOAP_ERR_CRUISE_FULL = 626,     /* fault "Mode cruise piont full" */
    SOAP_ERR_RM_INIT = 657,         /* remote-media client failed to initialise */
    SOAP_ERR_OPEN_STREAM = 660,     /* player port failed to open for a camera stream */
    SOAP_ERR_START_PLAY = 662,      /* starting play failed */
    SOAP_ERR_NO_PROFILE = 50301,    /* the camera has no media profile of the requested name */
};

#endif /* SOAP_CODES_H */
