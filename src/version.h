#ifndef TOLVA_VERSION_H
#define TOLVA_VERSION_H

/** This node's peer-to-peer protocol version. */
static const int PROTOCOL_VERSION = 70719;

/** Serialization version of a connection's streams until the handshake sets the agreed one. */
static const int INIT_PROTO_VERSION = 209;

/** First version whose addresses carry nTime on the wire. */
static const int CADDR_TIME_VERSION = 31402;

/** Peer protocol version required while the new-protocol enforcement spork is off. */
static const int MIN_PEER_PROTO_VERSION_BEFORE_ENFORCEMENT = 70717;
/** Peer protocol version required while the new-protocol enforcement spork is on. */
static const int MIN_PEER_PROTO_VERSION_AFTER_ENFORCEMENT = 70719;

#endif // TOLVA_VERSION_H
