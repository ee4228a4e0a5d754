// The plug-in's patch messages: patch:Set of the model file and patch:Get
// on the control port, patch:Set of the model in use on the notify port.
// Audio thread; the atom forge writes into the host's buffer only.
#include "ZoLv2Plugin.h"

#include <lv2/atom/util.h>

#include <cstring>

namespace zolv2
{
// Run calls this first, so a path or a Get that arrives now is acted on in the same cycle. It only
// records: StartJob picks up the path later and Notify sends the answer.
void CPlugin::ReadMessages()
{
    if (!m_pControl || !m_pMap)
        return;
    LV2_ATOM_SEQUENCE_FOREACH(m_pControl, pEvent)
    {
        if (pEvent->body.type != m_Forge.Object)
            continue;
        const auto* pObject = reinterpret_cast<const LV2_Atom_Object*>(&pEvent->body);
        const LV2_Atom* pProperty = nullptr;
        const LV2_Atom* pValue = nullptr;
        // Keys the object lacks leave their pointers untouched, so both must start as null. The 0
        // ends the list of keys.
        lv2_atom_object_get(pObject, m_Urids.uPatchProperty, &pProperty, m_Urids.uPatchValue,
                            &pValue, 0);
        const bool bModel =
            pProperty && pProperty->type == m_Urids.uAtomUrid &&
            reinterpret_cast<const LV2_Atom_URID*>(pProperty)->body == m_Urids.uModel;
        // A Get that names no property asks for everything, so it is answered like a Get of the
        // model.
        if (pObject->body.otype == m_Urids.uPatchGet && (!pProperty || bModel))
            m_Audio.bNotify = true;
        else if (pObject->body.otype == m_Urids.uPatchSet && bModel && pValue &&
                 pValue->type == m_Urids.uAtomPath && pValue->size > 1 &&
                 pValue->size <= sizeof(m_Audio.aWaitingPath))
        {
            // The latest path wins; the body holds its closing zero.
            const char* pPath = static_cast<const char*>(LV2_ATOM_BODY_CONST(pValue));
            // The count leaves out the closing zero: "/a.bin" comes as 7 bytes and is kept as 6.
            const uint32_t uBytes = uint32_t(strnlen(pPath, pValue->size));
            std::memcpy(m_Audio.aWaitingPath, pPath, uBytes);
            m_Audio.uWaitingBytes = uBytes;
        }
    }
}

// Writes a valid sequence even when there is nothing to tell, an empty one.
void CPlugin::Notify()
{
    if (!m_pNotify || !m_pMap)
        return;
    // The host leaves the room for the body in atom.size. It must be read before the forge writes
    // its own header over it.
    const uint32_t uCapacity = m_pNotify->atom.size;
    lv2_atom_forge_set_buffer(&m_Forge, reinterpret_cast<uint8_t*>(m_pNotify),
                              uCapacity + sizeof(LV2_Atom));
    LV2_Atom_Forge_Frame Sequence;
    lv2_atom_forge_sequence_head(&m_Forge, &Sequence, 0);
    if (m_Audio.bNotify)
    {
        const char* pPath = m_Audio.aModelPath[0] ? m_Audio.aModelPath : m_DefaultModel.c_str();
        LV2_Atom_Forge_Frame Object;
        lv2_atom_forge_frame_time(&m_Forge, 0);
        lv2_atom_forge_object(&m_Forge, &Object, 0, m_Urids.uPatchSet);
        lv2_atom_forge_key(&m_Forge, m_Urids.uPatchProperty);
        lv2_atom_forge_urid(&m_Forge, m_Urids.uModel);
        lv2_atom_forge_key(&m_Forge, m_Urids.uPatchValue);
        lv2_atom_forge_path(&m_Forge, pPath, uint32_t(std::strlen(pPath)));
        lv2_atom_forge_pop(&m_Forge, &Object);
        m_Audio.bNotify = false;
    }
    // Frames close in reverse order, the object before the sequence around it.
    lv2_atom_forge_pop(&m_Forge, &Sequence);
}
} // namespace zolv2
