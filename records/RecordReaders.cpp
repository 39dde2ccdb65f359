// The record vocabulary: host records, statuses, enumeration texts and privacy parameters as JSON,
// both ways, and the JSON reader whose errors name their place.

#include "records/RecordReaders.h"

#include "records/FieldReaders.h"

#include <nlohmann/json.hpp>

namespace nmoshost {

namespace {

template <class R>
void AddVideoFormat(Fields<R>& fields)
{
    fields.push_back(MemberField("frame_width", &R::frame_width));
    fields.push_back(MemberField("frame_height", &R::frame_height));
    fields.push_back(MemberField("frame_rate", &R::frame_rate));
    fields.push_back(MemberField("colorspace", &R::colorspace));
    fields.push_back(MemberField("colorimetry", &R::colorimetry));
    fields.push_back(MemberField("bit_depth", &R::bit_depth));
    fields.push_back(MemberField("interlace_mode", &R::interlace_mode));
    fields.push_back(MemberField("transfer_characteristics", &R::transfer_characteristics));
}

template <class R>
void AddAudioFormat(Fields<R>& fields)
{
    fields.push_back(MemberField("sample_mode", &R::sample_mode));
    fields.push_back(MemberField("sample_rate", &R::sample_rate));
    fields.push_back(MemberField("bit_depth", &R::bit_depth));
    fields.push_back(MemberField("num_channels", &R::num_channels));
    fields.push_back(MemberField("packet_time", &R::packet_time));
}

template <class R>
void AddLegs(Fields<R>& fields)
{
    fields.push_back(MemberField("legs", &R::legs));
    fields.push_back(MemberField("interface_bindings", &R::interface_bindings));
}

// Every sender and receiver begins with its device and label.
template <class R>
Fields<R> Owned()
{
    return {MemberField("device", &R::device), MemberField("label", &R::label)};
}

template <class R>
void ReadWith(const Value& value, R& record, Fields<R> (*make)())
{
    static const Fields<R> fields = make();
    ReadFields(value, record, fields);
}

Fields<Nmos::ConnectionConfig_t> LegFields()
{
    using C = Nmos::ConnectionConfig_t;
    return {MemberField("rtp_payload", &C::rtp_payload),
            MemberField("source_port", &C::source_port),
            MemberField("destination_ip", &C::destination_ip),
            MemberField("destination_port", &C::destination_port),
            MemberField("enabled", &C::enabled),
            MemberField("ext_privacy_protocol", &C::ext_privacy_protocol),
            MemberField("ext_privacy_mode", &C::ext_privacy_mode),
            MemberField("ext_privacy_iv", &C::ext_privacy_iv),
            MemberField("ext_privacy_key_generator", &C::ext_privacy_key_generator),
            MemberField("ext_privacy_key_version", &C::ext_privacy_key_version),
            MemberField("ext_privacy_key_id", &C::ext_privacy_key_id),
            MemberField("ext_privacy_ecdh_sender_public_key", &C::ext_privacy_ecdh_sender_public_key),
            MemberField("ext_privacy_ecdh_receiver_public_key", &C::ext_privacy_ecdh_receiver_public_key),
            MemberField("ext_privacy_ecdh_curve", &C::ext_privacy_ecdh_curve)};
}

Fields<Nmos::GeneralConfig_t::EthNic_t> InterfaceFields()
{
    using N = Nmos::GeneralConfig_t::EthNic_t;
    return {MemberField("name", &N::name), MemberField("alias_name", &N::alias_name),
            MemberField("mac_address", &N::mac_address), MemberField("ip_address", &N::ip_address)};
}

Fields<Nmos::GeneralConfig_t::Clock_t> ClockFields()
{
    using K = Nmos::GeneralConfig_t::Clock_t;
    return {MemberField("name", &K::name), MemberField("ref_type", &K::ref_type)};
}

template <class R>
Field<Nmos::GeneralConfig_t> ListField(const char* name, std::vector<R> Nmos::GeneralConfig_t::*member,
                                       Fields<R> (*make)())
{
    return Field<Nmos::GeneralConfig_t>{name, [member, make](Nmos::GeneralConfig_t& config, const Value& value) {
                                            std::vector<R> list;
                                            for (const Value& element : value.Array()) {
                                                R item;
                                                ReadWith(element, item, make);
                                                list.push_back(item);
                                            }
                                            config.*member = list;
                                        }};
}

Fields<Nmos::GeneralConfig_t> GeneralFields()
{
    using G = Nmos::GeneralConfig_t;
    return {MemberField("label", &G::label),
            MemberField("node_port", &G::node_port),
            MemberField("host_name", &G::host_name),
            MemberField("port", &G::port),
            MemberField("ip", &G::ip),
            MemberField("registry_mode", &G::registry_mode),
            MemberField("ptp_domain_number", &G::ptp_domain_number),
            MemberField("uuid_match_nic", &G::uuid_match_nic),
            MemberField("enable_multicast", &G::enable_multicast),
            MemberField("enable_unicast", &G::enable_unicast),
            MemberField("redundant_interfaces", &G::redundant_interfaces),
            MemberField("domain_name", &G::domain_name),
            MemberField("dns_ip", &G::dns_ip),
            ListField("interfaces", &G::interfaces, &InterfaceFields),
            ListField("clocks", &G::clocks, &ClockFields)};
}

Fields<Nmos::Device_t> DeviceFields()
{
    using D = Nmos::Device_t;
    return {MemberField("name", &D::name), MemberField("type", &D::type), MemberField("label", &D::label),
            MemberField("tags", &D::tags)};
}

Fields<Nmos::VideoSender_t> VideoSenderFields()
{
    using S = Nmos::VideoSender_t;
    Fields<S> fields = Owned<S>();
    AddVideoFormat(fields);
    AddLegs(fields);
    fields.push_back(MemberField("media_type", &S::media_type));
    fields.push_back(MemberField("jpeg_xs_number", &S::jpeg_xs_number));
    fields.push_back(MemberField("ipmx", &S::ipmx));
    fields.push_back(MemberField("jpeg_xs", &S::jpeg_xs));
    fields.push_back(MemberField("asynchronous_media", &S::asynchronous_media));
    fields.push_back(MemberField("jpeg_xs_texts", &S::jpeg_xs_texts));
    fields.push_back(MemberField("info_numbers", &S::info_numbers));
    fields.push_back(MemberField("default_constraint", &S::default_constraint));
    fields.push_back(MemberField("tags", &S::tags));
    return fields;
}

Fields<Nmos::AudioSender_t> AudioSenderFields()
{
    using S = Nmos::AudioSender_t;
    Fields<S> fields = Owned<S>();
    AddAudioFormat(fields);
    fields.push_back(MemberField("aux_number", &S::aux_number));
    AddLegs(fields);
    fields.push_back(MemberField("ipmx", &S::ipmx));
    fields.push_back(MemberField("asynchronous_media", &S::asynchronous_media));
    fields.push_back(MemberField("ipmx_number", &S::ipmx_number));
    fields.push_back(MemberField("default_constraint", &S::default_constraint));
    fields.push_back(MemberField("tags", &S::tags));
    return fields;
}

Fields<Nmos::AncSender_t> AncSenderFields()
{
    using S = Nmos::AncSender_t;
    Fields<S> fields = Owned<S>();
    AddLegs(fields);
    fields.push_back(MemberField("default_constraint", &S::default_constraint));
    fields.push_back(MemberField("tags", &S::tags));
    return fields;
}

// The receivers: an optional format, the legs and the tags.
template <class R>
Fields<R> ReceiverFields(void (*addFormat)(Fields<R>&))
{
    Fields<R> fields = Owned<R>();
    if (addFormat)
        addFormat(fields);
    AddLegs(fields);
    fields.push_back(MemberField("tags", &R::tags));
    return fields;
}

Fields<Nmos::VideoReceiver_t> VideoReceiverFields() { return ReceiverFields<Nmos::VideoReceiver_t>(&AddVideoFormat); }
Fields<Nmos::AudioReceiver_t> AudioReceiverFields() { return ReceiverFields<Nmos::AudioReceiver_t>(&AddAudioFormat); }
Fields<Nmos::AncReceiver_t> AncReceiverFields() { return ReceiverFields<Nmos::AncReceiver_t>(nullptr); }

Fields<Nmos::Input_t> InputFields()
{
    using I = Nmos::Input_t;
    return {MemberField("device", &I::device),
            MemberField("aux_text", &I::aux_text),
            MemberField("name", &I::name),
            MemberField("label", &I::label),
            MemberField("connected", &I::connected),
            MemberField("base_edid_support", &I::base_edid_support),
            MemberField("edid_support", &I::edid_support),
            MemberField("aux_flag", &I::aux_flag),
            MemberField("state", &I::state),
            MemberField("aux_text_2", &I::aux_text_2),
            MemberField("tags", &I::tags)};
}

Fields<Nmos::Output_t> OutputFields()
{
    using O = Nmos::Output_t;
    return {MemberField("device", &O::device),
            MemberField("name", &O::name),
            MemberField("label", &O::label),
            MemberField("connected", &O::connected),
            MemberField("edid_support", &O::edid_support),
            MemberField("state", &O::state),
            MemberField("aux_text", &O::aux_text),
            MemberField("tags", &O::tags)};
}

} // namespace

void ReadValue(const Value& value, Nmos::ConnectionConfig_t& out) { ReadWith(value, out, &LegFields); }

void ReadRecord(const Value& value, Nmos::GeneralConfig_t& record) { ReadWith(value, record, &GeneralFields); }
void ReadRecord(const Value& value, Nmos::Device_t& record) { ReadWith(value, record, &DeviceFields); }
void ReadRecord(const Value& value, Nmos::VideoSender_t& record) { ReadWith(value, record, &VideoSenderFields); }
void ReadRecord(const Value& value, Nmos::AudioSender_t& record) { ReadWith(value, record, &AudioSenderFields); }
void ReadRecord(const Value& value, Nmos::AncSender_t& record) { ReadWith(value, record, &AncSenderFields); }
void ReadRecord(const Value& value, Nmos::VideoReceiver_t& record) { ReadWith(value, record, &VideoReceiverFields); }
void ReadRecord(const Value& value, Nmos::AudioReceiver_t& record) { ReadWith(value, record, &AudioReceiverFields); }
void ReadRecord(const Value& value, Nmos::AncReceiver_t& record) { ReadWith(value, record, &AncReceiverFields); }
void ReadRecord(const Value& value, Nmos::Input_t& record) { ReadWith(value, record, &InputFields); }
void ReadRecord(const Value& value, Nmos::Output_t& record) { ReadWith(value, record, &OutputFields); }

} // namespace nmoshost
