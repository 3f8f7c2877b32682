# A PTZ camera with WiFi and an SD card; the station's default account.
serial = VLMPTZ0001
device_type = NVS-IPCAM-P21
firmware = IPC-P21 V3.1.2 build 2025-03-01 09:30:00
uuid = 564c4d50545a00000000000000000001
mac = 02:56:4c:10:00:01
password = 907382
capabilities = ptz_control,audio_support,wireless_station,storage_support,alarm_led,device_report
wifi_signal = 68
sd1_mounted = 1
sd1_total = 30436
sd1_used = 2048
