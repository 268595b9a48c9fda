/*
 * vmp_err.h - result codes of the VMP codec (message library, message classes, request
 * builders). 0 is success; the numbers are the codec's own and are returned unchanged to the
 * VMP operations, which turn a failed decode into their own "decoding a response failed".
 */
#ifndef VMP_ERR_H
#define VMP_ERR_H

#include <stdint.h>

enum VMP_ERR_E : uint32_t {
    VMP_OK = 0,
    VMP_ERR_ENCODE = 3,               /* classes that report every encode failure as one code */
    VMP_ERR_LIVE_IE_MISSING = 4,      /* start-live response: a required element is missing */
    VMP_ERR_IE_NOT_FOUND = 5,         /* element missing or out of position, end of body, bad argument */
    VMP_ERR_LOG_QRY_NO_MEMORY = 7,    /* the log-query builder could not create its object */
    VMP_ERR_NO_MEMORY = 12,           /* no memory for a message, element block or object */
    VMP_ERR_IE_TOO_SHORT = 29,        /* an element is shorter than the record it must hold */
    VMP_ERR_MALFORMED = 31,           /* body does not tile, lengths disagree, message too large */
    VMP_ERR_LOGIN_PARAM_NO_OBJ = 104, /* the login-parameters builder could not create its object */
    VMP_ERR_CAP_NONE = 112,           /* channel-capability response without any capability part */
};

#endif /* VMP_ERR_H */
