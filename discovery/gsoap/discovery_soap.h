/*
 * discovery_soap.h - the gSOAP interface of the LAN discovery library: the WS-Discovery 2005/04
 * messages the engine sends and reads (Probe and ProbeMatches, with the private probe
 * OrvaneProbe and its answer OrvaneProbeMatches of the same types), the private one-way
 * configuration messages, and the SOAP header fields of WS-Addressing 2004/08 the messages carry,
 * plus RelatesTo of WS-Addressing 2005/08.
 *
 * soapcpp2 (-q) puts everything generated from this file into the C++ namespace "wsdisc", so the
 * serializers live beside the camera interface's in one program. The engine writes its own
 * envelope and header around them (discovery_wire.cpp): the runtime's global header hooks belong
 * to the camera interface and are never called for discovery messages.
 */

/* ------------------------------------------------------------------------------------------ */
/* Namespaces (the engine's own table in discovery_wire.cpp fixes their order on the wire)     */
/* ------------------------------------------------------------------------------------------ */

//gsoap xop  schema namespace: http://www.w3.org/2004/08/xop/include

//gsoap wsa  schema namespace: http://schemas.xmlsoap.org/ws/2004/08/addressing
//gsoap wsa  schema elementForm: qualified
//gsoap wsa  schema attributeForm: unqualified

//gsoap tns  schema namespace: http://schemas.xmlsoap.org/ws/2005/04/discovery
//gsoap tns  schema elementForm: qualified
//gsoap tns  schema attributeForm: unqualified

//gsoap dn   schema namespace: http://www.onvif.org/ver10/network/wsdl

//gsoap wsa5 schema namespace: http://www.w3.org/2005/08/addressing
//gsoap wsa5 schema elementForm: qualified
//gsoap wsa5 schema attributeForm: unqualified

/* ------------------------------------------------------------------------------------------ */
/* WS-Addressing                                                                              */
/* ------------------------------------------------------------------------------------------ */

struct wsa__EndpointReferenceType {
    char *Address 1;
};

struct wsa__Relationship {
    char *__item;
    @_QName RelationshipType 0;
};

struct wsa5__RelatesToType {
    char *__item;
    @_QName RelationshipType 0;
};

typedef struct wsa__EndpointReferenceType _wsa__EndpointReference;
typedef char *_wsa__MessageID;
typedef struct wsa__Relationship _wsa__RelatesTo;
typedef char *_wsa__To;
typedef char *_wsa__Action;
typedef struct wsa5__RelatesToType _wsa5__RelatesTo;

/* The SOAP header of discovery messages. Not gSOAP's SOAP_ENV__Header, which the camera interface
 * owns: the engine reads and writes this one itself as the element SOAP-ENV:Header. */
struct DiscoveryHeader {
    _wsa__MessageID wsa__MessageID 0;
    _wsa__RelatesTo *wsa__RelatesTo 0;
    _wsa__To wsa__To 0;
    _wsa__Action wsa__Action 0;
    _wsa5__RelatesTo *wsa5__RelatesTo 0;
};

/* ------------------------------------------------------------------------------------------ */
/* WS-Discovery 2005/04                                                                       */
/* ------------------------------------------------------------------------------------------ */

typedef _QName tns__QNameListType;
typedef char *tns__UriListType;

struct tns__ScopesType {
    tns__UriListType __item;
    @ char *MatchBy 0;
};

struct tns__ProbeType {
    tns__QNameListType Types 0;
    struct tns__ScopesType *Scopes 0;
};

struct tns__ProbeMatchType {
    _wsa__EndpointReference wsa__EndpointReference 0;
    tns__QNameListType Types 0;
    struct tns__ScopesType *Scopes 0;
    tns__UriListType XAddrs 0;
    unsigned int MetadataVersion 0;
};

struct tns__ProbeMatchesType {
    $int __sizeProbeMatch 0;
    struct tns__ProbeMatchType *ProbeMatch 0;
};

/* The private configuration messages: sent empty, ignored when received. */
struct tns__ConfigType {};

/* ------------------------------------------------------------------------------------------ */
/* Messages (one-way; the wrappers give each body element its serializer)                     */
/* ------------------------------------------------------------------------------------------ */

//gsoap tns service name: Discovery
int __tns__Probe(struct tns__ProbeType *tns__Probe, void);
int __tns__OrvaneProbe(struct tns__ProbeType *tns__OrvaneProbe, void);
int __tns__ProbeMatches(struct tns__ProbeMatchesType *tns__ProbeMatches, void);
int __tns__OrvaneProbeMatches(struct tns__ProbeMatchesType *tns__OrvaneProbeMatches, void);
int __tns__SetDeviceAddrReq(struct tns__ConfigType *tns__SetDeviceAddrReq, void);
int __tns__SetDefaultPasswdReq(struct tns__ConfigType *tns__SetDefaultPasswdReq, void);
int __tns__SetDefaultCfgReq(struct tns__ConfigType *tns__SetDefaultCfgReq, void);
