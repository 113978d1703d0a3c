// The small value types that the schema, the schema-aware database and its
// datasets share.
#pragma once

namespace quarix::schema {

enum TAggregateType { aNone, aSum, aCount };
enum TRelationType { rtOneToOne, rtOneToMany, rtManyToOne, rtManyToMany };
enum TRelationKind { rkReference, rkParent, rkChildren };
enum TRelationAction { raIgnore, raCascade, raNullify, raError };
enum TChangeType { ctDeleted, ctModifiedReference, ctModifiedContent, ctModified, ctInserted };
enum TTriggerType { ttBefore, ttAfter, ttUponCommit };
enum TTriggerActive { taAlways, taExceptWhenReplicating, taOnlyWhenReplicating, taNever };
// The order fixes each option's bit, so an option added anywhere but at the end shifts the bits of
// those after it.
enum TUpdateOption {
  uoEnableErrorConstraints,
  uoEnableCascadeConstraints,
  uoEnableAggregates,
  uoEnableTriggers,
  uoEnableChangeTracking
};
enum TReplicationAction { raUpload, raDownload, raSkip, raConfirm };
enum TReplicationConflictOptions {
  rcoAcceptLaterVersion,
  rcoAcceptSnapshotVersion,
  rcoAcceptRemoteVersion,
  rcoLetUserResolveConflict
};

// Sets of the enumerations above: bit (1 << member).
using TChangeTypes = unsigned;
using TTriggerActiveSet = unsigned;
using TUpdateOptions = unsigned;

// SetOf(uoEnableTriggers) is 1u << 3, or 8. The member must lie between 0 and 31, as a wider shift
// is undefined.
constexpr unsigned SetOf(int member) noexcept { return 1u << member; }
constexpr bool InSet(unsigned set, int member) noexcept { return (set & SetOf(member)) != 0; }

// 0x1F is bits 0 to 4, one for each update option; a sixth option would need this literal widened
// by hand.
inline constexpr TUpdateOptions kAllUpdateOptions = 0x1Fu;
// Bits 0 to 3, or 0x0F: change tracking is left out and has to be switched on explicitly.
inline constexpr TUpdateOptions kDefaultDatabaseUpdateOptions =
    SetOf(uoEnableErrorConstraints) | SetOf(uoEnableCascadeConstraints) |
    SetOf(uoEnableAggregates) | SetOf(uoEnableTriggers);

}  // namespace quarix::schema
