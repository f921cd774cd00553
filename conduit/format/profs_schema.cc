/*
 * Defines the 17-field layout of CProfsSchema and registers the class under its name and schema
 * number, so the class registry can build one with the default constructor.
 */
#include "conduit/format/profs_schema.h"

#include <memory>
#include <new>

#include "conduit/format/class_registry.h"
#include "tablelib/fields.h"

namespace {

std::unique_ptr<CBaseSchema> CreateProfsSchema() {
  // With nothrow, a failed allocation yields an empty pointer rather than an exception, so the
  // registry's creation by name can see the failure.
  return std::unique_ptr<CBaseSchema>(new (std::nothrow) CProfsSchema());
}

const CClassRegistration<CBaseSchema> kRegistration("CProfsSchema", kProfsSchemaNumber,
                                                    &CreateProfsSchema);

}  // namespace

CProfsSchema::CProfsSchema() = default;

CProfsSchema::CProfsSchema(int32_t field_count) : CDateBkSchema(field_count) {}

int32_t CProfsSchema::DefineSchema() {
  // This must equal the number of entries in the type list below, one type code per field index.
  m_FieldsPerRow = kProfsFieldCount;
  m_FieldTypeList = {
      kFieldInteger, kFieldInteger, kFieldInteger, kFieldDate,    kFieldInteger, kFieldString,
      kFieldInteger, kFieldString,  kFieldBoolean, kFieldBoolean, kFieldInteger, kFieldBoolean,
      kFieldInteger, kFieldInteger, kFieldRepeat,  kFieldInteger, kFieldString,
  };
  // These positions tell the table library which fields hold the record ID, status, category and
  // position.
  m_RecordIdPos = kRecordId;
  m_RecordStatusPos = kStatus;
  m_CategoryIdPos = kCategory;
  m_PlacementPos = kPosition;
  return 0;
}
