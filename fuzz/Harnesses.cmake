# One line per harness: its source and the libraries whose parsers it drives.
kv_add_fuzzer(group_file SOURCES GroupFileFuzz.cpp LIBS kv_hub_core kv_device_families)
kv_add_fuzzer(user_store SOURCES UserStoreFuzz.cpp LIBS kv_hub_core)
kv_add_fuzzer(sysparam SOURCES SysParamFuzz.cpp LIBS kv_hub_core)
kv_add_fuzzer(platform_ini SOURCES PlatformIniFuzz.cpp LIBS kv_hub_core)
kv_add_fuzzer(plan_stores SOURCES PlanStoresFuzz.cpp LIBS kv_hub_core)
kv_add_fuzzer(import_archive SOURCES ImportArchiveFuzz.cpp LIBS kv_shell_rules)
kv_add_fuzzer(record_index SOURCES RecordIndexFuzz.cpp LIBS kv_record_index)
kv_add_fuzzer(record_file SOURCES RecordFileFuzz.cpp LIBS kv_record)
kv_add_fuzzer(play_stream SOURCES PlayStreamFuzz.cpp LIBS kv_record kv_device_qv kv_h264play)
kv_add_fuzzer(keyboard SOURCES KeyboardFuzz.cpp LIBS kv_ptz_core)
kv_add_fuzzer(sim_protocol SOURCES SimProtocolFuzz.cpp LIBS kv_sim_client)
kv_add_fuzzer(qv_protocol SOURCES QvProtocolFuzz.cpp LIBS kv_netlivec)
kv_add_fuzzer(peer_records SOURCES PeerRecordsFuzz.cpp
  LIBS kv_pltclient kv_ctrlclient kv_device_js kv_remoteplay kv_sdk_kly kv_wire)
kv_add_fuzzer(list_stores SOURCES ListStoresFuzz.cpp LIBS kv_polling_core kv_device)
kv_add_fuzzer(play_facade SOURCES PlayFacadeFuzz.cpp LIBS kv_playhub
  DEFINES KV_PLAY_LIBRARY_DIR="${KV_BIN_DIR}" LOADS kv_playavlib kv_playctrl_hk kv_dhplay kv_zlplaysdk)
kv_add_fuzzer(vendor_records SOURCES VendorRecordsFuzz.cpp
  LIBS kv_device_kly kv_device_xiongmai kv_device_i8 kv_device_langchi_play kv_remoteplay kv_hcnetsdk)
kv_add_fuzzer(map_file SOURCES MapFileFuzz.cpp LIBS kv_emap_core)
kv_add_fuzzer(wav_reader SOURCES WavReaderFuzz.cpp LIBS kv_alarm_core kv_media)
kv_add_fuzzer(device_params SOURCES DeviceParamsFuzz.cpp LIBS kv_wire)
