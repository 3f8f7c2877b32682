# A 4G camera with two modules (dual SIM): IccidList carries both numbers.
serial = VLM4G0001
device_type = NVS-IPCAM-G4D
firmware = IPC-G4D V2.0.7 build 2025-02-11 14:00:00
uuid = 564c4d34470000000000000000000001
mac = 02:56:4c:20:00:01
password = 907382
capabilities = mobile_net,dual4gswitch,storage_support,device_report
g4_iccid = 89860321234567890123SIM1
g4_iccid_list = 89860321234567890123,89860117654321098765
g4_imsi_list = 460011234567890,460019876543210
g4_signal = 21
sd1_mounted = 0
