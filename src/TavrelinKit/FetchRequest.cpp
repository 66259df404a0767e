/*
 * Sets only the entity; limit and offset start at 0.
 */
#include "TavrelinKit/FetchRequest.h"

FetchRequest::FetchRequest(const QString &entityName) : m_entityName(entityName) {}
