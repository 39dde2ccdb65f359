// nmos-host, files: the device description file, and --check over it.

#include "host/files/DeviceFile.h"

#include "records/JsonReader.h"
#include "records/RecordReaders.h"

#include <nlohmann/json.hpp>

namespace nmoshost {

namespace {

template <class R>
Field<DeviceDescription> ListOf(const char* name, std::vector<R> DeviceDescription::*member)
{
    return Field<DeviceDescription>{
        name, [member](DeviceDescription& device, const Value& value) { device.*member = ReadRecords<R>(value); }};
}

const Fields<DeviceDescription>& DescriptionFields()
{
    using D = DeviceDescription;
    static const Fields<D> fields = {
        Field<D>{"general",
                 [](D& device, const Value& value) {
                     ReadRecord(value, device.general);
                     device.hasGeneral = true;
                 }},
        ListOf("devices", &D::devices),
        ListOf("video_senders", &D::videoSenders),
        ListOf("audio_senders", &D::audioSenders),
        ListOf("anc_senders", &D::ancSenders),
        ListOf("video_receivers", &D::videoReceivers),
        ListOf("audio_receivers", &D::audioReceivers),
        ListOf("anc_receivers", &D::ancReceivers),
        ListOf("inputs", &D::inputs),
        ListOf("outputs", &D::outputs),
    };
    return fields;
}

DeviceDescription FromJson(const Json& json, const std::string& fileName)
{
    DeviceDescription device;
    ReadFields(Value(json, fileName), device, DescriptionFields());
    return device;
}

} // namespace

DeviceDescription ParseDeviceText(const std::string& text, const std::string& fileName)
{
    return FromJson(ParseJsonText(text, fileName), fileName);
}

DeviceDescription ReadDeviceFile(const std::string& path) { return FromJson(ReadJsonFile(path), path); }

} // namespace nmoshost
