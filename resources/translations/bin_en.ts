<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>Draw</name>
    <message>
        <source>开始工作</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>暂停工作</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>恢复工作</source>
        <translation>Recover</translation>
    </message>
    <message>
        <source>取消工作</source>
        <translation>Cancle</translation>
    </message>
    <message>
        <source>选取文件</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete </translation>
    </message>
    <message>
        <source>导出Gcode</source>
        <translation>Export Gcode</translation>
    </message>
    <message>
        <source>激光</source>
        <translation>Laser</translation>
    </message>
    <message>
        <source>轮廓</source>
        <translation>Outline</translation>
    </message>
    <message>
        <source>灰度</source>
        <translation>Grayscale</translation>
    </message>
    <message>
        <source>黑白</source>
        <translation>BlackWhite</translation>
    </message>
    <message>
        <source>控制</source>
        <translation>Controller</translation>
    </message>
    <message>
        <source>机械复位</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>图片宽</source>
        <translation>Width</translation>
    </message>
    <message>
        <source>图片高</source>
        <translation>Height</translation>
    </message>
    <message>
        <source>发送Gcode</source>
        <translation>Send Gcode</translation>
    </message>
    <message>
        <source>Gcode导出设置</source>
        <translation>Export Setting</translation>
    </message>
    <message>
        <source>导入Gccode头</source>
        <translation>Load Gcode Head</translation>
    </message>
    <message>
        <source>导入Gcode尾</source>
        <translation>Load Gcode End</translation>
    </message>
    <message>
        <source>激光开指令</source>
        <translation>Laser On Cmd</translation>
    </message>
    <message>
        <source>激光关指令</source>
        <translation>Laser Off Cmd</translation>
    </message>
    <message>
        <source>CNC电机开指令</source>
        <translation>CNC On Cmd</translation>
    </message>
    <message>
        <source>CNC电机关指令</source>
        <translation>CNC Off Cmd</translation>
    </message>
    <message>
        <source>CNC空走Z高度</source>
        <translation>CNC Travel Z</translation>
    </message>
    <message>
        <source>CNC雕刻Z高度</source>
        <translation>CNC Print Z</translation>
    </message>
    <message>
        <source>空走速度</source>
        <translation>Travel speed</translation>
    </message>
    <message>
        <source>雕刻速度</source>
        <translation>Laser/Cnc speed</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>已完成gcode导出</source>
        <translation>Export Gcode finish!</translation>
    </message>
    <message>
        <source>Gcode头</source>
        <translation>Gcode Header</translation>
    </message>
</context>
<context>
    <name>ImgBinaryEdit</name>
    <message>
        <source>完成</source>
        <translation>Finish</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Image Threadhold</translation>
    </message>
    <message>
        <source>设置图片二值化的值</source>
        <translation>Set Binary Threadhold Value</translation>
    </message>
</context>
<context>
    <name>CPSerialPort</name>
    <message>
        <source>选择端口:</source>
        <translation>Serial Ports</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>打开失败.</source>
        <translation>Open  Serial Port failed!</translation>
    </message>
</context>
<context>
    <name>Bitmap2Gcode</name>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>无法创建文件</source>
        <translation>Can't creat file</translation>
    </message>
</context>
</TS>
