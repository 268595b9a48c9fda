// Discovery.h - LAN discovery of IP cameras and recorders (WS-Discovery 2005/04 over UDP, with the
// private probe OrvaneProbe).
//
// One process-wide engine, driven through four plain functions; every function may be called from
// any thread. The engine listens on a port of its own (the first free one of 3702 to 3801), sends
// probes from that port, and hands one record per answering device to the result callback, on the
// engine's thread. An answer counts only when it relates to this engine's probe and names the
// address it came from.
#ifndef DISCOVERY_H
#define DISCOVERY_H

#include <cstdint>

inline constexpr int kDiscoveryFieldBytes = 64; // every field: at most 63 characters and a NUL

// One answering device (all fields NUL-terminated; a scope the answer lacks stays empty).
struct DiscoveryDeviceRecord {
    char szIPAddr[kDiscoveryFieldBytes];      // dotted IPv4 address from XAddrs
    char szModel[kDiscoveryFieldBytes];       // hardware scope
    char szSerialNo[kDiscoveryFieldBytes];    // serial scope
    char szMACAddr[kDiscoveryFieldBytes];     // macaddr scope
    char szDevName[kDiscoveryFieldBytes];     // name scope
    char szFirmwareVer[kDiscoveryFieldBytes]; // version scope, trailing white space removed
};

// Called on the engine's thread; the record lives only for the call. Must not call Discovery_Stop.
using DiscoveryResultCallback = void (*)(const DiscoveryDeviceRecord *record, void *userData);

// Creates the engine and starts its thread, or does nothing when one runs. 0; -1 when no port of
// 3702 to 3801 can be bound or the thread cannot start (then nothing runs).
int32_t Discovery_Start();
// -1 when no engine runs; else stores the pair (replacing an earlier one) and returns 0.
int32_t Discovery_SetResultCallback(DiscoveryResultCallback callback, void *userData);
// IPv4 addresses as host-order numbers (first octet in the top byte). -1 when no engine runs or
// the range spans more than 65,536 addresses; else 0 once the datagrams are sent:
//  from = to = 0   the standard probe, then the private probe, on every broadcast interface;
//  from = to != 0  one standard probe to that address;
//  from != to      a standard probe to every address from..to (none when to < from as signed).
int32_t Discovery_Probe(uint32_t from, uint32_t to);
// Stops the engine's thread, waits for it and deletes the engine; nothing without an engine.
void Discovery_Stop();

#endif // DISCOVERY_H
