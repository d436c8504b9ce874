// Operations on the main object's result lists: counted arrays of pointers
// to containers the list owns (copies made with CloneResultContainer). A
// removal keeps the survivors in order and replaces the array by one of
// exactly their size; when nothing matches, the list is left untouched.
// None of these locks: the callers hold the list's mutex.
#pragma once

#include <cstdint>
#include <functional>

#include "results/result_container.h"

namespace lumtar40 {

using ContainerPredicate = std::function<bool(const TResultContainer&)>;

// Appends `container` itself (the list takes it over).
void AppendOwned(TResultContainerPointersList& list, TResultContainer* container);
// Appends a copy made with the container's own page index; 0 when the list
// or the container is null, else 1.
int AddContainerCopy(TResultContainerPointersList* list, const TResultContainer* container);
// A copy of a container the host built and keeps owning: images are copied
// too, and arrays inside its records are read by the records' own counts
// (makeHostResultContainerCopy, which may throw); freed like any stored
// container. Null for null.
TResultContainer* CloneWithOwnImages(const TResultContainer* source, uint32_t pageIndex);
// Frees a container of a result list (with the images it owns, if any).
void FreeStoredContainer(TResultContainer* container);

// Removes (and, for an owning list, frees) the containers for which the
// predicate holds; the number removed.
int32_t RemoveContainersIf(TResultContainerPointersList& list, const ContainerPredicate& match);
int32_t KeepPage(TResultContainerPointersList& list, int32_t page);
int32_t KeepType(TResultContainerPointersList& list, uint32_t resultType);
void FreeAll(TResultContainerPointersList& list);
int32_t RemoveTypeFromList(TResultContainerPointersList& list, uint32_t resultType);
int32_t RemoveTypeAndPage(TResultContainerPointersList& list, uint32_t resultType, int32_t page);
TResultContainer* FindOfType(const TResultContainerPointersList& list, uint32_t resultType);
void* FindBufferOfType(const TResultContainerPointersList& list, uint32_t resultType);

// Frees the XML/JSON text of a container (length 0).
void DropText(TResultContainer& container);
// Replaces the container's text by a zero-terminated copy of `text`.
void SetText(TResultContainer& container, const void* text, size_t length);

}  // namespace lumtar40
